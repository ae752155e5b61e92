// Prepare and execute against rdapeer through the rda_cli* calls: texts and
// lengths as callers give them, parameter counts, cursors in the way,
// driver commands, the transactions executions begin, texts longer than any
// fixed buffer, and a table filled, changed, committed and rolled back at
// each level the server may answer with.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "integration/client_sql_fixture.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_conf.h"
#include "src/rdaclient/rdacli_exec.h"
#include "src/rdaclient/rdacli_fetch.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_param.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/runtime/xm.h"
#include "support/cli_diag.h"
#include "support/locale.h"
#include "support/trace_capture.h"

namespace {

using ClientExec = ClientSql;

// Reads only the connection's state bit, so a test can see whether an execution or a commit has
// left a transaction begun without sending anything.
bool inTransaction(const RDA_CliHDBC* c) { return (c->state & RDA_CLI_ST_TRANSACTION) != 0; }
// A null text reads as "(none)", so a failed check can tell a statement with no text from one
// whose text is empty.
std::wstring sqlTextOf(const RDA_CliHSTMT* s) { return s->sqlText != nullptr ? s->sqlText : L"(none)"; }

TEST_F(ClientExec, LeadingBlanksAndLengthsAsCallersGiveThem) {
  up({});
  RDA_CliHSTMT* s = stmt();
  // Three blanks and "SELECT 1" make the 11 counted characters; the stored text starts at the
  // first non-blank.
  ASSERT_EQ(rda_cliPrepareW(s, L"   SELECT 1", 11), 0) << message(s);
  EXPECT_EQ(sqlTextOf(s), L"SELECT 1");
  // The count of 10 covers two blanks and "SELECT 2", so the text is cut at the count and " and
  // more" is never read.
  ASSERT_EQ(rda_cliPrepare(s, "  SELECT 2 and more", 10), 0) << message(s);
  EXPECT_EQ(sqlTextOf(s), L"SELECT 2");
  // The PREPARE carries the statement as the host variable :H, and the recorded request ends in
  // one NUL byte, which the expected string adds by hand.
  EXPECT_EQ(texts().back(), "PREPARE stmt_id_" + id(s) + " STMT_OPTIONS 'op=34' FROM :H" + std::string(1, '\0'));
  EXPECT_EQ(received().size(), 0u);

  // The skip of blanks ends with a counted text.
  EXPECT_EQ(rda_cliPrepareW(s, L"    x", 2), -1) << "an empty statement";
  // The failed prepare leaves an empty text rather than no text, as the "(none)" of sqlTextOf
  // would show.
  EXPECT_EQ(sqlTextOf(s), L"");
  // Read so that the later empty check covers only the refused calls below.
  texts();

  // Lengths below 0 other than NTS, and no text at all, are refused before
  // anything is read or sent.
  struct Call {
    const char* name;
    int32_t rc;
  };
  // A braced list runs its initializers in order, so the NULL text given to rda_cliExecDirectNew
  // is the last call made, and its diagnostic is the one checked just after the loop.
  const Call calls[] = {
      {"rda_cliPrepare", rda_cliPrepare(s, "SELECT 1", -5)},
      {"rda_cliPrepareW", rda_cliPrepareW(s, L"SELECT 1", -1)},
      {"rda_cliExecDirectNew", rda_cliExecDirectNew(s, L"SELECT 1", -100)},
      {"rda_cliExecDirect", rda_cliExecDirect(s, L"SELECT 1", -2)},
      {"rda_cliExecImmediateSpecialCmd", rda_cliExecImmediateSpecialCmd(s, L"_QV_X", -4)},
      {"rda_cliPrepare NULL", rda_cliPrepare(s, nullptr, NTS)},
      {"rda_cliExecDirectNew NULL", rda_cliExecDirectNew(s, nullptr, 3)},
  };
  for (const Call& c : calls) EXPECT_EQ(c.rc, -1) << c.name;
  EXPECT_EQ(lastDiag(s->errors).state, "S1009");
  EXPECT_EQ(lastDiag(s->errors).message, "CLI error: Invalid argument value - SQL text is NULL");
  EXPECT_TRUE(texts().empty());
  // Repeated alone so that the length message becomes the last diagnostic.
  EXPECT_EQ(rda_cliPrepare(s, "SELECT 1", -5), -1);
  EXPECT_EQ(lastDiag(s->errors).message, "CLI error: Invalid argument value - Invalid string length -5");

  // Not a statement.
  EXPECT_EQ(rda_cliPrepareW(reinterpret_cast<RDA_CliHSTMT*>(c_), L"SELECT 1", NTS), -2);
  EXPECT_EQ(rda_cliExecute(nullptr), -2);
  EXPECT_EQ(rda_cliMoreResults(reinterpret_cast<RDA_CliHSTMT*>(env_)), -2);
}

TEST_F(ClientExec, CountedAndTerminatedTextsConvertAlikeInTheLocale) {
  // Narrow texts are converted in the process locale, so this test runs only where a UTF-8 locale
  // can be set.
  LocaleGuard utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  up({});
  RDA_CliHSTMT* s = stmt();
  const std::string sql = "SELECT 'caf\xC3\xA9'";
  // The two bytes after "caf" become the one wide character the next assertion expects.
  ASSERT_EQ(rda_cliPrepare(s, sql.c_str(), NTS), 0) << message(s);
  EXPECT_EQ(sqlTextOf(s), L"SELECT 'caf\u00e9'");
  // The byte count of the UTF-8 text is larger than its count of wide characters; the counted call
  // must still give the same text.
  ASSERT_EQ(rda_cliPrepare(s, sql.c_str(), static_cast<int32_t>(sql.size())), 0) << message(s);
  EXPECT_EQ(sqlTextOf(s), L"SELECT 'caf\u00e9'") << "one character either way";
  const std::vector<PeerRecordLine> got = received();
  ASSERT_EQ(got.size(), 2u);
  // The peer receives the argument as wide characters, recorded after "WCHAR:" as the same UTF-8
  // bytes the caller gave.
  EXPECT_EQ(got[0].all("arg"), std::vector<std::string>{"WCHAR:" + sql});
  EXPECT_EQ(got[1].all("arg"), got[0].all("arg"));

  // Bytes the locale cannot read.
  const std::string bad = "SELECT '\xFF'";
  // A byte that is not valid in the locale fails the conversion with 22018, terminated or counted,
  // and nothing reaches the peer.
  EXPECT_EQ(rda_cliPrepare(s, bad.c_str(), NTS), -1);
  EXPECT_EQ(lastDiag(s->errors).state, "22018");
  EXPECT_EQ(rda_cliPrepare(s, bad.c_str(), static_cast<int32_t>(bad.size())), -1);
  EXPECT_EQ(lastDiag(s->errors).state, "22018");
  EXPECT_TRUE(texts().empty());
}

TEST_F(ClientExec, ParameterMarkersAreCountedUnlessTheServerDescribesThem) {
  // The peer describes no parameters.
  up({"--info", "8196=1"});
  const wchar_t* insert = L"INSERT INTO t VALUES (?, :a, 'x?y', ?)";
  RDA_CliHSTMT* s = stmt();
  int16_t n = -1;
  // Asking for the count before any prepare is a sequence error.
  EXPECT_EQ(rda_cliNumParams(s, &n), -1);
  EXPECT_EQ(lastDiag(s->errors).state, "S1010");
  EXPECT_EQ(lastDiag(s->errors).message, "CLI error: Function sequence error - SQL statement not prepared");
  ASSERT_EQ(run(s, "CREATE TABLE t (a, b, c, d)"), 0) << message(s);
  ASSERT_EQ(rda_cliPrepareW(s, insert, NTS), 0) << message(s);
  EXPECT_EQ(rda_cliNumParams(s, &n), 0);
  EXPECT_EQ(n, 0) << "the statement's options say the server describes them";
  // Statements made after this switch count the markers in the text themselves, so only the new
  // handle below gets a count.
  rda_cliSetStmtOptionsSupport(c_, 1);
  RDA_CliHSTMT* counted = stmt();
  ASSERT_EQ(rda_cliPrepareW(counted, insert, NTS), 0) << message(counted);
  EXPECT_EQ(rda_cliNumParams(counted, &n), 0);
  // The two "?" and ":a" count; the "?" inside the quoted 'x?y' does not, so three of the four are
  // counted.
  EXPECT_EQ(n, 3);
  // A null output pointer is accepted and still returns 0.
  EXPECT_EQ(rda_cliNumParams(counted, nullptr), 0);
}

TEST_F(ClientExec, ParameterCountOfAServerThatDescribesThem) {
  up({});
  RDA_CliHSTMT* s = stmt();
  ASSERT_EQ(run(s, "CREATE TABLE t (a, b, c, d)"), 0) << message(s);
  ASSERT_EQ(rda_cliPrepareW(s, L"INSERT INTO t VALUES (?, ?, 'x', ?)", NTS), 0) << message(s);
  int16_t n = -1;
  EXPECT_EQ(rda_cliNumParams(s, &n), 0);
  // Here the count comes from the server, which reports the three "?" markers of the text.
  EXPECT_EQ(n, 3);
}

TEST_F(ClientExec, ACursorInTheWayIsRefused) {
  // The peer is set up with initData(64), which the table test below checks gives level 0.
  up({"--init-data", initData(64)});
  RDA_CliHSTMT* s = stmt();
  ASSERT_EQ(prepare(s, "SELECT 1 UNION ALL SELECT 2"), 0) << message(s);
  ASSERT_EQ(rda_cliExecute(s), 0) << message(s);
  ASSERT_EQ(s->state & RDA_CLI_STMT_CURSOR_OPEN, RDA_CLI_STMT_CURSOR_OPEN);
  texts();
  // Both the prepare and the direct execution are refused with 24000 while the cursor is open,
  // before any request is built.
  EXPECT_EQ(prepare(s, "SELECT 3"), -1);
  EXPECT_EQ(lastDiag(s->errors).state, "24000");
  EXPECT_EQ(lastDiag(s->errors).message, "Invalid cursor state - Cursor is already open");
  EXPECT_EQ(run(s, "SELECT 3"), -1);
  EXPECT_EQ(lastDiag(s->errors).message, "Invalid cursor state - Cursor is already open");
  EXPECT_TRUE(texts().empty());
  // A driver command closes it first.
  EXPECT_EQ(rda_cliExecImmediateSpecialCmd(s, L"_QV_NOTHING", NTS), 0) << message(s);
  EXPECT_EQ(texts(), (std::vector<std::string>{"CLOSE SQLCUR" + id(s), "EXECUTE IMMEDIATE :H"}));

  // At level 1 the open brings the first rows: they are pending.
  up({});
  RDA_CliHSTMT* rows = stmt();
  // A fetch size of 1 makes the OPEN bring back one block, which then counts as a pending result.
  rows->fetchSize = 1;
  ASSERT_EQ(prepare(rows, "SELECT 1 UNION ALL SELECT 2"), 0) << message(rows);
  ASSERT_EQ(rda_cliExecute(rows), 0) << message(rows);
  EXPECT_EQ(rows->blockReceived, 1u);
  texts();
  EXPECT_EQ(rda_cliExecute(rows), -1);
  EXPECT_EQ(lastDiag(rows->errors).message, "Invalid cursor state - Pending result still exist");
  // The next result set closes the cursor, and with it the rows.
  EXPECT_EQ(rda_cliMoreResults(rows), 100);
  EXPECT_EQ(texts(), (std::vector<std::string>{"CLOSE SQLCUR" + id(rows), "DECLARE SQLCUR" + id(rows) +
                                               " NEXT CURSOR STMT_OPTIONS 'mrows=0;qt=0;op=34' FOR stmt_id_" +
                                               id(rows)}));
}

TEST_F(ClientExec, DriverCommandsUpToTheirLimit) {
  up({});
  RDA_CliHSTMT* s = stmt();
  // The leading blanks are dropped before sending, as the recorded argument shows.
  ASSERT_EQ(rda_cliExecImmediateSpecialCmd(s, L"  _QV_SET_INFO SQL_AUTOCOMMIT '0'", NTS), 0) << message(s);
  std::vector<PeerRecordLine> got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].field("text"), "EXECUTE IMMEDIATE :H");
  EXPECT_EQ(got[0].all("arg"), std::vector<std::string>{"WCHAR:_QV_SET_INFO SQL_AUTOCOMMIT '0'"});
  // The transaction was begun before the command was sent, so it holds even for a command that
  // changes autocommit.
  EXPECT_TRUE(inTransaction(c_)) << "begun before the command";

  // "_QV_" and 8188 characters make 8192, the limit the refusal below names, so this text is just
  // inside it.
  std::wstring longest = L"_QV_" + std::wstring(8188, L'x');
  ASSERT_EQ(rda_cliExecImmediateSpecialCmd(s, longest.c_str(), NTS), 0) << message(s);
  got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].all("arg"), std::vector<std::string>{"WCHAR:_QV_" + std::string(8188, 'x')});
  // One more character gives 8193, which is refused with 40001 and the limit in the message.
  const std::wstring over = longest + L"y";
  EXPECT_EQ(rda_cliExecImmediateSpecialCmd(s, over.c_str(), NTS), -1);
  EXPECT_EQ(lastDiag(s->errors).state, "40001");
  EXPECT_EQ(lastDiag(s->errors).message, "Transaction rollback - Statement completion unknown - Length of internal "
                                         "command exceeds supported limit of 8192.");
  // A counted text is taken at its length.
  EXPECT_EQ(rda_cliExecImmediateSpecialCmd(s, over.c_str(), 8192), 0) << message(s);
  EXPECT_TRUE(received().size() == 1u);

  // A command the server answers with rows leaves them for the fetch.
  ASSERT_EQ(rda_cliExecImmediateSpecialCmd(s, L"_QV_GET_INFO 8196 INFO_INT", NTS), 0) << message(s);
  // The command's rows stay on an open cursor with one column, ready for a fetch.
  EXPECT_EQ(s->state & RDA_CLI_STMT_CURSOR_OPEN, RDA_CLI_STMT_CURSOR_OPEN);
  ASSERT_EQ(s->cols.count, 1u);
}

TEST_F(ClientExec, AFailedXaCommandIsTracedAsAWarningAndAnyOtherAsAFailure) {
  // The peer has no transaction manager: it refuses XA commands.
  up({});
  RunningTraceCapture trace(rda_cliTMHandle, 8 | 32);
  RDA_CliHSTMT* s = stmt();
  // The lower-case XA set command is refused with HYC00, yet the trace records it as executed with
  // a warning and has no "can't execute" line.
  EXPECT_EQ(rda_cliExecImmediateSpecialCmd(s, L"_qv_set_info xa START", NTS), -1);
  EXPECT_EQ(lastDiag(s->errors).state, "HYC00");
  EXPECT_TRUE(trace.contains("*** rda_cliExecDirect: executed with warning: _qv_set_info xa START"));
  EXPECT_FALSE(trace.contains("can't execute"));

  trace.clear();
  // A command naming XA that is not a set command is refused with 42000 and traced as a failure.
  EXPECT_EQ(rda_cliExecImmediateSpecialCmd(s, L"_QV_GET_INFO XA", NTS), -1);
  EXPECT_EQ(lastDiag(s->errors).state, "42000");
  EXPECT_TRUE(trace.contains("*** rda_cliExecDirect: can't execute _QV_GET_INFO XA"));
  EXPECT_FALSE(trace.contains("executed with warning"));
}

TEST_F(ClientExec, TheFirstExecutionBeginsTheTransactionAndARefusedBeginEndsIt) {
  // The second R-BeginTransaction of each association is refused.
  up({"--fail-begin", "2"});
  RDA_CliHSTMT* s = stmt();
  ASSERT_FALSE(inTransaction(c_));
  // The global operation id counter is read before the first execution, so the one request that
  // begins the transaction shows as a single step.
  uint32_t op = gdwRDAOpID;
  ASSERT_EQ(run(s, "CREATE TABLE t (a)"), 0) << message(s);
  EXPECT_TRUE(inTransaction(c_));
  EXPECT_EQ(gdwRDAOpID, op + 1) << "one R-BeginTransaction, not waited for";
  ASSERT_EQ(rda_cliTransact(nullptr, c_, RDA_CLI_COMMIT), 0) << lastDiag(c_->errors).message;
  // The commit's confirm began the next transaction; the peer refuses it,
  // and its refusal ends the wait of the request that went with it: that
  // statement fails, and the peer does not carry it out (it answers it
  // with an invalid-sequence error, which answers no call).
  EXPECT_TRUE(inTransaction(c_));
  EXPECT_EQ(run(s, "INSERT INTO t VALUES (1)"), -1);
  EXPECT_TRUE(inTransaction(c_)) << "the next request begins another";
  // After the refused begin, one begin is still recorded as owed on the connection.
  EXPECT_EQ(c_->txn.beginOwed, 1u);
  // The refusal is put on the connection's error list, and the failed statement's own list stays
  // empty.
  EXPECT_EQ(lastDiag(c_->errors).state, "HZ180");
  EXPECT_EQ(lastDiag(c_->errors).message, "RDA error: Operation aborted - transaction refused");
  EXPECT_EQ(s->errors.count, 0u);
  // The next execution begins one again.
  RDA_cliClearErrorList(&c_->errors);
  op = gdwRDAOpID;
  EXPECT_EQ(run(s, "INSERT INTO t VALUES (2)"), 0) << message(s);
  EXPECT_TRUE(inTransaction(c_));
  EXPECT_EQ(gdwRDAOpID, op + 1);
  EXPECT_EQ(s->errors.count, 0u) << message(s);
  EXPECT_EQ(c_->errors.count, 0u) << lastDiag(c_->errors).message;
  RDA_CliHSTMT* q = stmt();
  ASSERT_EQ(run(q, "SELECT a FROM t"), 0) << message(q);
  ASSERT_EQ(rda_cliFetch(q), 0) << message(q);
  EXPECT_EQ(q->cols.count, 1u);
  // Only one row is read, because the peer never carried out the INSERT of 1.
  EXPECT_EQ(rda_cliFetch(q), 100) << "only the second row is stored";
}

TEST_F(ClientExec, WithOption1001ACommitClosesEveryCursorAndARollbackNone) {
  up({"--init-data", initData(64)});
  RDA_CliHSTMT* a = stmt();
  RDA_CliHSTMT* b = stmt();
  for (RDA_CliHSTMT* s : {a, b}) {
    ASSERT_EQ(prepare(s, "SELECT 1 UNION ALL SELECT 2"), 0) << message(s);
    ASSERT_EQ(rda_cliExecute(s), 0) << message(s);
  }
  // With this option a rollback sends nothing and leaves both cursors open, while a commit sends
  // one CLOSE for each, in the order the statements were opened.
  rda_cliSetConnectOption(c_, RDA_CLI_CONN_OPT_1001, 1);
  texts();
  ASSERT_EQ(rda_cliTransact(nullptr, c_, RDA_CLI_ROLLBACK), 0) << lastDiag(c_->errors).message;
  EXPECT_TRUE(texts().empty());
  for (RDA_CliHSTMT* s : {a, b}) EXPECT_EQ(s->state & RDA_CLI_STMT_CURSOR_OPEN, RDA_CLI_STMT_CURSOR_OPEN);
  ASSERT_EQ(rda_cliTransact(nullptr, c_, RDA_CLI_COMMIT), 0) << lastDiag(c_->errors).message;
  EXPECT_EQ(texts(), (std::vector<std::string>{"CLOSE SQLCUR" + id(a), "CLOSE SQLCUR" + id(b)}));
  for (RDA_CliHSTMT* s : {a, b}) EXPECT_EQ(s->state & RDA_CLI_STMT_CURSOR_OPEN, 0u);

  // Without the option the cursors stay open.
  for (RDA_CliHSTMT* s : {a, b}) ASSERT_EQ(rda_cliExecute(s), 0) << message(s);
  // With the option off, even a commit sends nothing and leaves both cursors open.
  rda_cliSetConnectOption(c_, RDA_CLI_CONN_OPT_1001, 0);
  texts();
  ASSERT_EQ(rda_cliTransact(nullptr, c_, RDA_CLI_COMMIT), 0) << lastDiag(c_->errors).message;
  EXPECT_TRUE(texts().empty());
  for (RDA_CliHSTMT* s : {a, b}) EXPECT_EQ(s->state & RDA_CLI_STMT_CURSOR_OPEN, RDA_CLI_STMT_CURSOR_OPEN);
}

TEST_F(ClientExec, TextsAndListsBeyondAnyFixedBufferGoOutWhole) {
  up({"--init-data", initData(64)});
  RDA_CliHSTMT* s = stmt();
  // A SELECT of 100,000 characters.
  const std::string literal(99990, 'q');
  const std::string select = "SELECT '" + literal + "'";
  ASSERT_EQ(run(s, select), 0) << message(s);
  // The whole SELECT follows FOR in one request. Two blanks stand where the DECLARE sent by
  // rda_cliMoreResults had NEXT.
  EXPECT_EQ(texts(), std::vector<std::string>{"DECLARE SQLCUR" + id(s) + "  CURSOR STMT_OPTIONS 'mrows=0;qt=0;op=34' FOR " +
                                              select});
  // The statement is freed first so its open cursor does not refuse the next prepare.
  ASSERT_EQ(rda_cliFreeStmt(s, 0), 0);

  // 10,000 parameters: the OPEN's USING list.
  constexpr int kMany = 10000;
  // A VALUES list of 10,000 one-column rows, each a single marker, gives 10,000 parameters.
  std::string sql = "SELECT count(*) FROM (VALUES (?)";
  for (int i = 1; i < kMany; ++i) sql += ",(?)";
  sql += ")";
  ASSERT_EQ(prepare(s, sql), 0) << message(s);
  std::vector<int32_t> values(kMany, 7);
  // Each length of 4 is the size of the int32_t bound to that marker.
  std::vector<int64_t> lengths(kMany, 4);
  for (int i = 0; i < kMany; ++i)
    ASSERT_EQ(rda_cliBindParam(s, i + 1, RDA_CLI_C_SLONG, RDA_CLI_SQL_INTEGER, 10, 0, &values[i], &lengths[i],
                               nullptr, RDA_CLI_PARAM_INPUT, 4),
              0);
  texts();
  ASSERT_EQ(rda_cliExecute(s), 0) << message(s);
  std::string open = "OPEN SQLCUR" + id(s) + " USING";
  for (int i = 0; i < kMany; ++i) open += i + 1 < kMany ? " :H," : " :H";
  const std::vector<std::string> t = texts();
  // The OPEN is the second of the two texts sent, and carries one ":H" for each parameter, with a
  // comma after each but the last.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1], open);

  // 10,000 columns: the FETCH's INTO list. The peer's SQLite has no such
  // result; the statement's cursor of one column is given 9,999 more
  // records.
  for (int i = 2; i <= kMany; ++i) {
    // The records come zero-filled from the statement's own tree, and are numbered 2 to 10,000
    // after the cursor's one real column.
    auto* col = static_cast<RDA_CliCol*>(_xm_allocItem(s->tree, sizeof(RDA_CliCol), XM_ZERO));
    ASSERT_NE(col, nullptr);
    col->colNum = static_cast<int16_t>(i);
    RDA_cliRingInit(&col->values);
    RDA_cliRingAppend(&s->cols, &col->links);
  }
  ASSERT_EQ(s->cols.count, static_cast<uint32_t>(kMany));
  // Building the fetch sends a FETCH whose INTO list has one ":H" for each of the 10,000 records.
  RDA_cliFetchCol(s);
  std::string fetch = "FETCH SQLCUR" + id(s) + " INTO";
  for (int i = 0; i < kMany; ++i) fetch += i + 1 < kMany ? " :H," : " :H";
  EXPECT_EQ(texts(), std::vector<std::string>{fetch});
}

// The text after FOR is the statement's own in UTF-8, ASCII and the rest
// alike; one with a value that has no UTF-8 (beyond Unicode, a lone
// surrogate), after ASCII or after other characters, executed or prepared,
// is refused (22005, 22018 to ODBC 3): nothing is sent.
TEST_F(ClientExec, TheTextGoesOutInUtf8AndOneWithoutUtf8IsNotSent) {
  up({});
  RDA_CliHSTMT* s = stmt();
  // The é and the character outside the Basic Multilingual Plane go out as two and four UTF-8
  // bytes, as the expected text below shows.
  ASSERT_EQ(rda_cliExecDirectNew(s, L"SELECT 'caf\u00E9 \U0001F600', 1", NTS), 0) << message(s);
  const std::vector<std::string> sent = texts();
  ASSERT_EQ(sent.size(), 1u);
  const std::string select = " FOR SELECT 'caf\xC3\xA9 \xF0\x9F\x98\x80', 1";
  EXPECT_TRUE(sent[0].starts_with("DECLARE SQLCUR" + id(s) + "  CURSOR ")) << sent[0];
  EXPECT_TRUE(sent[0].ends_with(select)) << sent[0];
  ASSERT_EQ(rda_cliFreeStmt(s, 0), 0);
  // 0xD83D is a high surrogate with no low one after it.
  const wchar_t lone[] = {L'S', L'E', L'L', L'E', L'C', L'T', L' ', L'\'', 0xD83D, L'\'', 0};
  // 0x110000 is one past the last Unicode code point; it is tried first after ASCII and then after
  // é.
  for (const wchar_t* text : {L"SELECT '\x110000'", L"SELECT '\u00E9\x110000'", lone}) {
    EXPECT_EQ(rda_cliExecDirectNew(s, text, NTS), -1);
    EXPECT_EQ(lastDiag(s->errors).state, "22005");
    EXPECT_EQ(rda_cliPrepareW(s, text, NTS), -1);
    EXPECT_EQ(lastDiag(s->errors).state, "22005");
    EXPECT_TRUE(texts().empty()) << "nothing sent";
  }
}

TEST_F(ClientExec, ARequestThatCannotBeBuiltLeavesNothingBehind) {
  up({});
  RDA_CliHSTMT* s = stmt();
  ASSERT_EQ(prepare(s, "SELECT 1"), 0) << message(s);
  texts();
  // Each allocation of the PREPARE's request in turn; then the DESCRIBE's
  // first. (What the PREPARE received is dropped by the next request.)
  RDA_cliClearResult(s);
  const long before = xmLive();
  for (long n = 0; n < 4; ++n) {
    // A budget of n lets the first n allocations succeed. Each of the four failing points still
    // returns 0, and the failure shows only as one S1001 diagnostic, with no allocation left
    // behind.
    EXPECT_EQ(withBudget(n, [&] { return RDA_cliPrepareSQL(s); }), 0) << n;
    EXPECT_EQ(cliDiags(s->errors).size(), 1u) << n;
    EXPECT_EQ(lastDiag(s->errors).state, "S1001") << n;
    RDA_cliClearErrorList(&s->errors);
    EXPECT_EQ(xmLive(), before) << n;
  }
  // The DESCRIBE fails at its first allocation and adds one diagnostic, not a second on top of the
  // builder's own.
  EXPECT_EQ(withBudget(0, [&] { return RDA_cliDescribeSQL(s); }), 0);
  EXPECT_EQ(cliDiags(s->errors).size(), 1u) << "the builder's own, not a second";
  EXPECT_EQ(lastDiag(s->errors).state, "S1001");
  RDA_cliClearErrorList(&s->errors);
  EXPECT_EQ(xmLive(), before);
  EXPECT_TRUE(texts().empty()) << "nothing sent";
}

TEST_F(ClientExec, StatementsOfAConnectionTheServerAbortedEndQuickly) {
  // The peer aborts an association at its fourth request; another
  // connection's transport keeps the stack's loop busy meanwhile.
  up({"--abort-after", "3"});
  RDA_CliHDBC* other = conn();
  // The second connection's transport keeps the loop busy, so the five-second bound shows the
  // aborted association ends the wait on its own.
  ASSERT_EQ(connect(other, "rdatest"), 0);
  RDA_CliHSTMT* s = stmt();
  ASSERT_EQ(prepare(s, "SELECT 1"), 0) << message(s);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(run(s, "SELECT 2"), -1);
  // The failed execution leaves the connection no longer associated.
  EXPECT_EQ(c_->state & RDA_CLI_ST_ASSOCIATED, 0u);
  // Closing and then dropping the statement both succeed on the dead connection, without waiting
  // for a server.
  EXPECT_EQ(rda_cliFreeStmt(s, 0), 0);
  EXPECT_EQ(rda_cliFreeStmt(s, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

// ---------------------------------------------------------------------------
// A table end to end, at each level the server may answer with.

class ClientTable : public ClientSql, public ::testing::WithParamInterface<int> {
 protected:
  // Rows of the peer's file, read beside it.
  int64_t count(const std::string& where = "") {
    sqlite3* db = nullptr;
    int64_t n = -1;
    // Opened read-only, apart from the client. The result is -1 if the open, the prepare or the
    // first step fails.
    if (sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      const std::string sql = "SELECT count(*) FROM t" + where;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        n = sqlite3_column_int64(q, 0);
      // Finalizing a null statement and closing a null handle are harmless, so both run on every
      // path; the close also frees a handle left by a failed open.
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return n;
  }
  // Set by the test before up(), since the peer is given this same path.
  std::string db_;
};

TEST_P(ClientTable, FilledChangedCommittedAndRolledBack) {
  db_ = (dir("data") / "table.sqlite").string();
  // The directory must exist before the peer creates its file in it.
  std::filesystem::create_directories(dir("data"));
  // A client of RDA alone: the peer holds its transactions whole.
  up(joined({"--init-data", initData(GetParam()), "--db", db_}, kPeerDriverCommits));
  // Level 0 only for 64; numericFormat is 0 only for the parameter 1.
  ASSERT_EQ(c_->optLevel, GetParam() == 64 ? 0u : 1u);
  ASSERT_EQ(c_->numericFormat, GetParam() == 1 ? 0u : 1u);
  RDA_CliHSTMT* s = stmt();
  ASSERT_EQ(run(s, "CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(20), c NUMERIC(10,2))"), 0) << message(s);
  // Committed so the table exists in the file before the rows go in.
  ASSERT_EQ(rda_cliTransact(nullptr, c_, RDA_CLI_COMMIT), 0) << lastDiag(c_->errors).message;

  // A thousand rows through one prepared INSERT.
  ASSERT_EQ(prepare(s, "INSERT INTO t VALUES (?, ?, ?)"), 0) << message(s);
  int32_t a = 0;
  char b[24] = "";
  char c[16] = "";
  // The lengths are bound once: 4 bytes for the integer, and the two strings terminated, so each
  // execution reads the buffers as they stand.
  int64_t aLen = 4;
  int64_t bLen = RDA_CLI_LEN_NTS;
  int64_t cLen = RDA_CLI_LEN_NTS;
  ASSERT_EQ(rda_cliBindParam(s, 1, RDA_CLI_C_SLONG, RDA_CLI_SQL_INTEGER, 10, 0, &a, &aLen, nullptr,
                             RDA_CLI_PARAM_INPUT, 4),
            0);
  ASSERT_EQ(rda_cliBindParam(s, 2, RDA_CLI_C_CHAR, RDA_CLI_SQL_VARCHAR, 20, 0, b, &bLen, nullptr, RDA_CLI_PARAM_INPUT,
                             sizeof b),
            0);
  ASSERT_EQ(rda_cliBindParam(s, 3, RDA_CLI_C_CHAR, RDA_CLI_SQL_NUMERIC, 10, 2, c, &cLen, nullptr, RDA_CLI_PARAM_INPUT,
                             sizeof c),
            0);
  for (a = 1; a <= 1000; ++a) {
    std::snprintf(b, sizeof b, "row %d", a);
    // For a of 500 this writes "row 500" and "500.00", the row checked after the commit; for a of
    // 7 it writes "7.07".
    std::snprintf(c, sizeof c, "%d.%02d", a, a % 100);
    ASSERT_EQ(rda_cliExecute(s), 0) << a << " " << message(s);
  }
  ASSERT_EQ(rda_cliTransact(nullptr, c_, RDA_CLI_COMMIT), 0) << lastDiag(c_->errors).message;
  EXPECT_EQ(count(), 1000);
  EXPECT_EQ(count(" WHERE b = 'row 500' AND c = 500.00"), 1);

  // Changed, and committed.
  RDA_CliHSTMT* u = stmt();
  // The even keys among 1 to 1000 give 500 rows.
  ASSERT_EQ(run(u, "UPDATE t SET b = 'even' WHERE a % 2 = 0"), 0) << message(u);
  EXPECT_EQ(u->rowCount, 500u);
  ASSERT_EQ(run(u, "DELETE FROM t WHERE a > 900"), 0) << message(u);
  EXPECT_EQ(u->rowCount, 100u);
  ASSERT_EQ(rda_cliTransact(nullptr, c_, RDA_CLI_COMMIT), 0) << lastDiag(c_->errors).message;
  // Deleting keys above 900 leaves 900 rows, and 450 of the even rows among them.
  EXPECT_EQ(count(), 900);
  EXPECT_EQ(count(" WHERE b = 'even'"), 450);

  // Deleted, and rolled back: the rows come back.
  ASSERT_EQ(run(u, "DELETE FROM t"), 0) << message(u);
  // All 900 rows are deleted, and the rollback brings back every one.
  EXPECT_EQ(u->rowCount, 900u);
  ASSERT_EQ(rda_cliTransact(nullptr, c_, RDA_CLI_ROLLBACK), 0) << lastDiag(c_->errors).message;
  EXPECT_EQ(count(), 900);

  // The server's refusals, with its message.
  a = 1;
  EXPECT_EQ(rda_cliExecute(s), -1);
  EXPECT_EQ(lastDiag(s->errors).state, "23000");
  EXPECT_NE(lastDiag(s->errors).message.find("UNIQUE constraint failed: t.a"), std::string::npos)
      << lastDiag(s->errors).message;
  EXPECT_EQ(run(u, "SELEKT 1"), -1);
  EXPECT_EQ(lastDiag(u->errors).state, "42000");
  EXPECT_NE(lastDiag(u->errors).message.find("syntax error"), std::string::npos) << lastDiag(u->errors).message;

  // A driver command runs after refused SQL on the same statement and is sent as an EXECUTE
  // IMMEDIATE.
  EXPECT_EQ(rda_cliExecImmediateSpecialCmd(u, L"_QV_SET_INFO SQL_AUTOCOMMIT '0'", NTS), 0) << message(u);
  EXPECT_EQ(texts().back(), "EXECUTE IMMEDIATE :H");
}

// 64 runs at level 0; 65 and 1 both run at level 1 and differ only in numericFormat.
INSTANTIATE_TEST_SUITE_P(Levels, ClientTable, ::testing::Values(64, 65, 1), [](const auto& info) {
  return info.param == 64 ? std::string("Level0") : info.param == 65 ? std::string("Level1Digits")
                                                                     : std::string("Level1EightByte");
});

}  // namespace
