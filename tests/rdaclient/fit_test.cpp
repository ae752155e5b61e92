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

RdaCliAsk askOf(const std::string& text, const wchar_t* sqlText = nullptr) {
  return rda_cliAskOf(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), sqlText);
}

TEST(AnswerFit, TheClientsTextsSayWhatTheyAskFor) {
  struct Case {
    std::string text;
    const wchar_t* sqlText;
    RdaCliAsked asked;
    RdaCliReturns returns;
  };
  const Case cases[] = {
      {"FETCH SQLCUR3 INTO :H, :H", nullptr, RdaCliAsked::Fetch, RdaCliReturns::Unknown},
      {"CLOSE SQLCUR3", nullptr, RdaCliAsked::Close, RdaCliReturns::Unknown},
      {"DECLARE SQLCUR3  CURSOR STMT_OPTIONS 'mrows=0;qt=0;op=34' FOR SELECT 1", nullptr, RdaCliAsked::Result,
       RdaCliReturns::Rows},
      {"DECLARE SQLCUR3  CURSOR MAXROWS 5 FOR insert into t values (1)", nullptr, RdaCliAsked::Result,
       RdaCliReturns::Nothing},
      {"DECLARE SQLCUR3  CURSOR FOR UPDATE t SET a = 1 RETURNING a", nullptr, RdaCliAsked::Result,
       RdaCliReturns::Unknown},
      {"DECLARE SQLCUR3  CURSOR FOR stmt_id_3", L"SELECT a FROM t", RdaCliAsked::Result, RdaCliReturns::Rows},
      // A prepared write's RETURNING is looked for once its answer brings
      // rows.
      {std::string("EXECUTE stmt_id_3 USING :H") + '\0', L"DELETE FROM t", RdaCliAsked::Result,
       RdaCliReturns::Write},
      {"DECLARE SQLCUR3  CURSOR FOR stmt_id_3", L"  (SELECTED)", RdaCliAsked::Result, RdaCliReturns::Unknown},
      // The declaration alone, the next result set, the output parameters.
      {"DECLARE SQLCUR3 CURSOR FOR SELECT 1", nullptr, RdaCliAsked::Any, RdaCliReturns::Unknown},
      {"DECLARE SQLCUR3 NEXT CURSOR FOR stmt_id_3", L"SELECT 1", RdaCliAsked::Any, RdaCliReturns::Unknown},
      {"DECLARE SQLCUR3 RESULT CURSOR FOR stmt_id_3", L"SELECT 1", RdaCliAsked::Any, RdaCliReturns::Unknown},
      {"OPEN SQLCUR3", L"SELECT 1", RdaCliAsked::Any, RdaCliReturns::Unknown},
      {std::string("PREPARE stmt_id_3 FROM :H") + '\0', L"SELECT 1", RdaCliAsked::Any, RdaCliReturns::Unknown},
      {"EXECUTE IMMEDIATE :H", nullptr, RdaCliAsked::Any, RdaCliReturns::Unknown},
      {"", nullptr, RdaCliAsked::Any, RdaCliReturns::Unknown},
  };
  for (const Case& c : cases) {
    const RdaCliAsk ask = askOf(c.text, c.sqlText);
    EXPECT_EQ(ask.asked, c.asked) << c.text;
    EXPECT_EQ(ask.returns, c.returns) << c.text;
  }
}

TEST(AnswerFit, OnlyWhatTheTextSaysForCertainCounts) {
  const std::pair<const wchar_t*, RdaCliReturns> cases[] = {
      {L"SELECT 1", RdaCliReturns::Rows},
      {L"  \n(select a from t) union (select b from u)", RdaCliReturns::Rows},
      {L"Insert Into t Values (1)", RdaCliReturns::Nothing},
      {L"UPDATE t SET a = 2", RdaCliReturns::Nothing},
      {L"DELETE FROM t WHERE a = 'returning'", RdaCliReturns::Unknown},  // the word anywhere
      {L"INSERT INTO t OUTPUT inserted.a VALUES (1)", RdaCliReturns::Unknown},
      {L"insert into t values (1) returning a", RdaCliReturns::Unknown},
      {L"INSERT INTO t SELECT * FROM u", RdaCliReturns::Nothing},
      {L"SELECTED", RdaCliReturns::Unknown},
      {L"WITH x AS (SELECT 1) SELECT * FROM x", RdaCliReturns::Unknown},
      {L"{call p(?)}", RdaCliReturns::Unknown},
      {L"/* why */ SELECT 1", RdaCliReturns::Unknown},
      {L"", RdaCliReturns::Unknown},
  };
  for (const auto& [text, returns] : cases) EXPECT_EQ(rda_cliReturnsOf(text, std::wcslen(text)), returns) << text;
  EXPECT_EQ(rda_cliReturnsOf(static_cast<const wchar_t*>(nullptr), 0), RdaCliReturns::Unknown);
}

// An answer made by hand: column or parameter descriptions, rows of values,
// a row count, a state.
class Answer {
 public:
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  Answer() {
    std::memset(&r_, 0, sizeof r_);
    rda_ringInit(&r_.resultSpecs);
    rda_ringInit(&r_.rows);
  }
  Answer& column(bool parameter = false) {
    descrs_.emplace_back();
    std::memset(&descrs_.back(), 0, sizeof descrs_.back());
    descrs_.back().number = parameter ? static_cast<int32_t>(RDA_CLI_DESC_SKIP) : 0;
    nodes_.push_back(RDADescrNode{{nullptr, nullptr}, &descrs_.back()});
    rda_ringAppend(&r_.resultSpecs, &nodes_.back().links);
    r_.mask |= 1u;
    return *this;
  }
  Answer& values() {
    RDAXOPENResultNode& row = newRow();
    row.row.mask |= 2u;
    rda_ringInit(&row.row.values.values);
    values_.push_back(RDAValNode{{nullptr, nullptr}, nullptr});
    rda_ringAppend(&row.row.values.values, &values_.back().links);
    return *this;
  }
  Answer& rowCount(int32_t n) {
    RDAXOPENSQLDBLExcp& e = newException();
    e.mask |= 8u;
    e.diag.mask |= 1u;
    e.diag.number = n;
    return *this;
  }
  Answer& state(const char* sqlState) {
    RDAXOPENSQLDBLExcp& e = newException();
    e.mask |= 1u;
    e.sqlState = const_cast<char*>(sqlState);
    return *this;
  }
  const RDADBLResult& result() const { return r_; }

 private:
  RDAXOPENResultNode& newRow() {
    rows_.emplace_back();
    std::memset(&rows_.back(), 0, sizeof rows_.back());
    rda_ringAppend(&r_.rows, &rows_.back().links);
    r_.mask |= 2u;
    return rows_.back();
  }
  RDAXOPENSQLDBLExcp& newException() {
    excps_.emplace_back();
    std::memset(&excps_.back(), 0, sizeof excps_.back());
    rda_ringInit(&excps_.back().diag.exceptions);
    newRow().row.exception = &excps_.back();
    return excps_.back();
  }
  RDADBLResult r_;
  std::deque<RDAXOPENSQLDataTypeDescr> descrs_;
  std::deque<RDADescrNode> nodes_;
  std::deque<RDAXOPENResultNode> rows_;
  std::deque<RDAValNode> values_;
  std::deque<RDAXOPENSQLDBLExcp> excps_;
};

TEST(AnswerFit, AnAnswerOfAnotherKindIsToldAndAFailureAnswersAnything) {
  const RdaCliAsk fetch{RdaCliAsked::Fetch, RdaCliReturns::Unknown};
  const RdaCliAsk close{RdaCliAsked::Close, RdaCliReturns::Unknown};
  const RdaCliAsk query{RdaCliAsked::Result, RdaCliReturns::Rows};
  const RdaCliAsk write{RdaCliAsked::Result, RdaCliReturns::Nothing};
  const RdaCliAsk unknown{RdaCliAsked::Result, RdaCliReturns::Unknown};
  const RdaCliAsk any{RdaCliAsked::Any, RdaCliReturns::Unknown};
  const RdaCliAsk prepared{RdaCliAsked::Result, RdaCliReturns::Write};
  struct Case {
    const char* what;
    RdaCliAsk ask;
    std::function<void(Answer&)> answer;
    const char* why;  // NULL: it fits
    const wchar_t* sqlText = nullptr;
  };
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
      {"anything to a statement of unknown result", unknown, [](Answer& a) { a.rowCount(1); }, nullptr},
      {"anything to anything", any, [](Answer& a) { a.column().values(); }, nullptr},
      {"a prepared write's row count", prepared, [](Answer& a) { a.rowCount(1); }, nullptr, L"UPDATE t SET a = 1"},
      {"rows to a prepared write", prepared, [](Answer& a) { a.column().values(); },
       "rows to a statement that returns none", L"UPDATE t SET a = 1"},
      {"rows to a prepared write that returns them", prepared, [](Answer& a) { a.column().values(); }, nullptr,
       L"UPDATE t SET a = 1 RETURNING a"},
      {"rows to a prepared write whose text is gone", prepared, [](Answer& a) { a.column().values(); }, nullptr},
  };
  for (const Case& c : cases) {
    Answer a;
    c.answer(a);
    const char* why = rda_cliAnswerMisfit(c.ask, a.result(), c.sqlText);
    EXPECT_EQ(why != nullptr ? std::string(why) : "fits", c.why != nullptr ? std::string(c.why) : "fits") << c.what;
  }
}

}  // namespace
