// The frame of every native: the ODBC diagnostics read through SQLErrorW and
// thrown as a qvcliexception (the last record, or the method name and
// " fails:"), success with information chained as a qvcliwarning, the
// connection marked bad by 40001, HZ520 and 08S01, and a broken Java half. The
// ODBC calls are scripted; the records sit in the driver's lists.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "jni_fixture.h"
#include "src/jdbc/QVCLIImpl.h"
#include "src/jdbc/qvjni.h"
#include "src/odbc/lmoinit.h"
#include "support/sandbox.h"

namespace {

// Fixture with one helper that answers both connection-option calls alike, because the natives
// tested here reach either the set side or the get side of those options.
class Frame : public JniDriverTest {
 protected:
  // The connection option calls fail (or warn) with `rc`.
  void optionsAnswer(int16_t rc) {
    // The set side only hands back `rc`, so internalSetAutoCommit, setReadOnly and
    // setTransactionIsolation see exactly the scripted outcome.
    d_->script(QV_FN_SETCONNECTOPTION, [rc](uint64_t*) { return rc; });
    // The get side writes 4 through the pointer in argument word 2 before returning `rc`; that 4
    // is what getTransactionIsolation returns when the call succeeds with information.
    d_->script(QV_FN_GETCONNECTOPTION, [rc](uint64_t* w) {
      *arg<uint32_t*>(w, 2) = 4;
      return rc;
    });
  }
};

// With SQL_ERROR and no record left in the list, the message is the method name and " fails:"
// without the prefix, with an empty state and code 0.
TEST_F(Frame, AFailureWithoutDiagnosticsThrowsTheMethodNameAndFails) {
  optionsAnswer(SQL_ERROR);
  // The native is internalSetAutoCommit, but the message carries the name setAutoCommit.
  Java_jdbc_sql_cli_qvcli_internalSetAutoCommit(env(), cli_, JNI_TRUE);
  const Thrown t = thrown();
  EXPECT_EQ(t.cls, "jdbc/sql/cli/qvcliexception");
  EXPECT_EQ(t.message, u"setAutoCommit fails:");
  EXPECT_EQ(t.sqlState, u"");
  EXPECT_EQ(t.code, 0);
}

TEST_F(Frame, TheLastOfThreeRecordsIsThrown) {
  // Three records are queued for the next scripted call, so they reach the connection's list only
  // after the dispatch has emptied it.
  optionsAnswer(SQL_ERROR);
  ScriptedDriver::leave(d_->dbcErrors(), L"42000", 1, L"first");
  ScriptedDriver::leave(d_->dbcErrors(), L"42S02", 2, L"second");
  ScriptedDriver::leave(d_->dbcErrors(), L"HY000", 3, L"third \U0001F600");
  // A failed getTransactionIsolation answers 0 besides throwing.
  EXPECT_EQ(Java_jdbc_sql_cli_qvcli_getTransactionIsolation(env(), cli_), 0);
  const Thrown t = thrown();
  EXPECT_EQ(t.message, kPrefix + u"third \U0001F600");
  EXPECT_EQ(t.sqlState, u"HY000");
  EXPECT_EQ(t.code, 3);
  // Only the third record reaches Java, but the reading consumed all three, so the list ends
  // empty.
  EXPECT_EQ(d_->dbcErrors()->count, 0u) << "every record was read";
}

TEST_F(Frame, FailedGetAutoCommitStillAnswersTrue) {
  optionsAnswer(SQL_ERROR);
  // On failure getAutoCommit still answers JNI_TRUE and isReadOnly answers JNI_FALSE; both throw
  // with their method name.
  EXPECT_EQ(Java_jdbc_sql_cli_qvcli_getAutoCommit(env(), cli_), JNI_TRUE);
  EXPECT_EQ(thrown().message, u"getAutoCommit fails:");
  EXPECT_EQ(Java_jdbc_sql_cli_qvcli_isReadOnly(env(), cli_), JNI_FALSE);
  EXPECT_EQ(thrown().message, u"isReadOnly fails:");
}

// 40001, HZ520 and 08S01 mark the connection bad through the object the
// native ran on, and the reading ends with that record.
TEST_F(Frame, BadConnectionStatesMarkTheObjectAndEndTheReading) {
  // Three bad states on two sides make six rounds, each with one ordinary record before the bad
  // one and one after it.
  for (const wchar_t* state : {L"40001", L"HZ520", L"08S01"}) {
    for (bool statement : {false, true}) {
      // Resets the mark counter and the Java field, so each round's expected count of 1 belongs to
      // that round alone.
      jvm_.object(cli_)->badMarks = 0;
      jvm_.prim(cli_, "_badConnection") = 0;
      // The statement side reads the statement's list, the connection side reads the connection's
      // list.
      LmoErrorList* list = statement ? d_->stmtErrors() : d_->dbcErrors();
      ScriptedDriver::leave(list, L"01000", 1, L"before");
      ScriptedDriver::leave(list, state, 2, L"the bad one");
      ScriptedDriver::leave(list, L"HY000", 3, L"after");
      if (statement) {
        // A failing row count sends getRowCount into the statement's diagnostics.
        d_->script(QV_FN_ROWCOUNT, [](uint64_t*) { return int16_t{SQL_ERROR}; });
        Java_jdbc_sql_cli_qvclistmt_getRowCount(env(), stmt_);
      } else {
        optionsAnswer(SQL_ERROR);
        Java_jdbc_sql_cli_qvcli_setReadOnly(env(), cli_, JNI_TRUE);
      }
      const Thrown t = thrown();
      EXPECT_EQ(t.message, kPrefix + u"the bad one");
      EXPECT_EQ(t.sqlState, u16(state));
      EXPECT_EQ(t.code, 2);
      // On both sides the mark lands on cli_, and exactly once, although a record follows the bad
      // one.
      EXPECT_EQ(jvm_.object(cli_)->badMarks, 1) << "markConnectionAsBad runs once";
      EXPECT_EQ(jvm_.prim(cli_, "_badConnection"), 1);
      EXPECT_EQ(Java_jdbc_sql_cli_qvcli_isConnected(env(), cli_), JNI_FALSE);
      // The reading stopped at the bad record, so the HY000 record behind it is still in the list.
      EXPECT_EQ(list->count, 1u) << "the record after it stays unread";
      // Empties the leftover record, so it cannot reach the next round.
      lmoClearErrorList(list);
    }
  }
}

// A message that fills SQLErrorW's 513-character buffer is a record like any
// other: it is cut to 512 characters and the reading goes on.
TEST_F(Frame, AMessageFillingTheBufferIsCutTo512AndTheReadingGoesOn) {
  optionsAnswer(SQL_ERROR);
  // 600 characters exceed the 513-character buffer; the thrown text is the 23-character prefix
  // plus 489 m's, 512 in all.
  const std::wstring text(600, L'm');
  ScriptedDriver::leave(d_->dbcErrors(), L"HY000", 7, text);
  Java_jdbc_sql_cli_qvcli_setTransactionIsolation(env(), cli_, 2);
  Thrown t = thrown();
  ASSERT_EQ(t.message.size(), 512u);
  EXPECT_EQ(t.message, (kPrefix + std::u16string(600, u'm')).substr(0, 512));
  EXPECT_EQ(t.code, 7);

  // Second round: the over-long record followed by a short one; reading goes past the cut record,
  // so HY001 "short" is the last record and the one thrown.
  ScriptedDriver::leave(d_->dbcErrors(), L"HY000", 7, text);
  ScriptedDriver::leave(d_->dbcErrors(), L"HY001", 8, L"short");
  Java_jdbc_sql_cli_qvcli_setTransactionIsolation(env(), cli_, 2);
  t = thrown();
  EXPECT_EQ(t.message, kPrefix + u"short");
  EXPECT_EQ(t.sqlState, u"HY001");
}

TEST_F(Frame, SuccessWithInformationChainsAWarningAndReturnsTheResult) {
  // SQL_SUCCESS_WITH_INFO with an 01S02 record: the native returns the 4 written by the script,
  // leaves nothing pending, and chains one qvcliwarning on cli_.
  optionsAnswer(SQL_SUCCESS_WITH_INFO);
  ScriptedDriver::leave(d_->dbcErrors(), L"01S02", 0, L"Option value changed");
  EXPECT_EQ(Java_jdbc_sql_cli_qvcli_getTransactionIsolation(env(), cli_), 4);
  EXPECT_EQ(jvm_.pending(), nullptr);
  ASSERT_EQ(warnings(cli_).size(), 1u);
  EXPECT_EQ(warnings(cli_)[0]->cls->name, "jdbc/sql/cli/qvcliwarning");
  EXPECT_EQ(warnings(cli_)[0]->message, kPrefix + u"Option value changed");
  EXPECT_EQ(warnings(cli_)[0]->sqlState, u"01S02");

  // On the statement side the warning goes to the statement.
  d_->script(QV_FN_ROWCOUNT, [](uint64_t* w) {
    *arg<SQLLEN*>(w, 1) = 3;
    return int16_t{SQL_SUCCESS_WITH_INFO};
  });
  // The row count script writes 3 through argument word 1 and warns, so getUpdateCount answers 3
  // and the warning goes onto stmt_.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getUpdateCount(env(), stmt_), 3);
  EXPECT_EQ(warnings(stmt_).size(), 1u);
  // No record was queued for this call, so even a warning carries the method name and " fails:".
  EXPECT_EQ(warnings(stmt_)[0]->message, u"getUpdateCount fails:") << "no record: the method name";
}

TEST_F(Frame, AJavaHalfWithoutWarningsLosesThemQuietly) {
  optionsAnswer(SQL_SUCCESS_WITH_INFO);
  // Each round hides one piece the warning path needs; every time the native still returns 4,
  // leaves nothing pending and chains nothing.
  for (const char* missing : {"class", "constructor", "setNextWarning"}) {
    if (std::strcmp(missing, "class") == 0) jvm_.hideClass("jdbc/sql/cli/qvcliwarning");
    if (std::strcmp(missing, "constructor") == 0) jvm_.hideMethod("<init>");
    if (std::strcmp(missing, "setNextWarning") == 0) jvm_.hideMethod("setNextWarning");
    EXPECT_EQ(Java_jdbc_sql_cli_qvcli_getTransactionIsolation(env(), cli_), 4) << missing;
    EXPECT_EQ(jvm_.pending(), nullptr) << missing;
    EXPECT_TRUE(warnings(cli_).empty()) << missing;
  }
}

// An exception the Java half throws while taking a warning stays the one
// the caller sees, and the native makes no further call.
TEST_F(Frame, AWarningMethodThatThrowsEndsTheNative) {
  optionsAnswer(SQL_SUCCESS_WITH_INFO);
  // The fake's warning method throws; the native then answers 0 instead of 4, and the pending
  // RuntimeException is not replaced by a qvcliexception.
  jvm_.warningThrows = true;
  EXPECT_EQ(Java_jdbc_sql_cli_qvcli_getTransactionIsolation(env(), cli_), 0);
  const Thrown t = thrown();
  EXPECT_EQ(t.cls, "java/lang/RuntimeException");
}

TEST_F(Frame, AStatementWithoutItsHandleReadsNoDiagnostics) {
  // diag adds the record now rather than at the next call; with _sql_hstmt at 0 the native reads
  // no list, so the record stays and the message has no state.
  ScriptedDriver::diag(d_->dbcErrors(), L"HY000", 1, L"the connection's");
  jvm_.prim(stmt_, "_sql_hstmt") = 0;
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_Execute__Ljava_lang_String_2(env(), stmt_, nullptr), JNI_FALSE);
  const Thrown t = thrown();
  EXPECT_EQ(t.message, u"Execute fails:");
  EXPECT_EQ(t.sqlState, u"");
  EXPECT_EQ(d_->dbcErrors()->count, 1u);
}

TEST_F(Frame, StatementDiagnosticsComeFromTheStatement) {
  // An 08S01 record sits on the connection; if it were read it would mark the connection bad, yet
  // only the statement's 42S02 record is thrown.
  ScriptedDriver::diag(d_->dbcErrors(), L"08S01", 1, L"the connection's");
  ScriptedDriver::leave(d_->stmtErrors(), L"42S02", 2, L"no such table");
  d_->script(QV_FN_GETSTMTOPTION, [](uint64_t*) { return int16_t{SQL_ERROR}; });
  Java_jdbc_sql_cli_qvclistmt_getMaxRows(env(), stmt_);
  const Thrown t = thrown();
  EXPECT_EQ(t.message, kPrefix + u"no such table");
  EXPECT_EQ(t.code, 2);
  EXPECT_EQ(d_->dbcErrors()->count, 1u);
}

TEST_F(Frame, InvalidHandlesThrowTheMethodName) {
  // A handle value that is not a driver record is refused; both natives throw their method name
  // and return their failure values, JNI_TRUE and null.
  jvm_.prim(cli_, "_sql_hdbc") = 0x7654321;
  EXPECT_EQ(Java_jdbc_sql_cli_qvcli_getAutoCommit(env(), cli_), JNI_TRUE);
  EXPECT_EQ(thrown().message, u"getAutoCommit fails:");
  jvm_.prim(stmt_, "_sql_hstmt") = 0x1234567;
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getString(env(), stmt_, 1), nullptr);
  EXPECT_EQ(thrown().message, u"getString fails:");
}

// ---- A broken Java half ends the VM ----

using FrameDeathTest = Frame;

TEST_F(FrameDeathTest, AMissingExceptionClassOrConstructorEndsTheVm) {
  optionsAnswer(SQL_ERROR);
  // Each EXPECT_EXIT runs its block in a child process, so the hides stay out of this test; the
  // exit code and message come from the native's fatal path.
  EXPECT_EXIT(
      {
        jvm_.hideClass("jdbc/sql/cli/qvcliexception");
        Java_jdbc_sql_cli_qvcli_internalSetAutoCommit(env(), cli_, JNI_TRUE);
      },
      ::testing::ExitedWithCode(kFatalExit), "FATAL ERROR in native method: Unable to find SQL Exception Class\\.");
  // The expected text has two spaces after "find" and is matched as written.
  EXPECT_EXIT(
      {
        jvm_.hideMethod("<init>");
        Java_jdbc_sql_cli_qvcli_internalSetAutoCommit(env(), cli_, JNI_TRUE);
      },
      ::testing::ExitedWithCode(kFatalExit), "Unable to find  SQL Exception\\(String,String,int\\) method\\.");
  // The missing method matters only once a bad-state record is read, so a 40001 record is queued
  // first.
  EXPECT_EXIT(
      {
        jvm_.hideMethod("markConnectionAsBad");
        ScriptedDriver::leave(d_->dbcErrors(), L"40001", 1, L"deadlock");
        Java_jdbc_sql_cli_qvcli_internalSetAutoCommit(env(), cli_, JNI_TRUE);
      },
      ::testing::ExitedWithCode(kFatalExit), "Unable to find  markConnectionAsBad\\(\\) method\\.");
}

TEST_F(FrameDeathTest, AFieldMissingFromAClassEndsTheVmNamingIt) {
  // Each of the six qvcli fields, hidden alone in its own child, stops initStaticVarsCLI with a
  // message naming that field.
  const char* cliFields[] = {"_sql_hdbc", "_sql_henv", "_badConnection", "_inXATransaction", "_transactionLevel",
                             "_systemStmt"};
  for (const char* f : cliFields) {
    EXPECT_EXIT(
        {
          jvm_.hideField(f);
          Java_jdbc_sql_cli_qvcli_initStaticVarsCLI(env(), classRef("jdbc/sql/cli/qvcli"));
        },
        ::testing::ExitedWithCode(kFatalExit), std::string("Undefined Field '") + f + "' ");
  }
  // The same for the seven qvclistmt fields and initStaticVarsCLISTMT.
  const char* stmtFields[] = {"_sql_hdbc",    "_sql_hstmt",     "_sql_numParams", "_sql_paramDataArray",
                              "_sql_wasnull", "_param_wasnull", "_parentCli"};
  for (const char* f : stmtFields) {
    EXPECT_EXIT(
        {
          jvm_.hideField(f);
          Java_jdbc_sql_cli_qvclistmt_initStaticVarsCLISTMT(env(), classRef("jdbc/sql/cli/qvclistmt"));
        },
        ::testing::ExitedWithCode(kFatalExit), std::string("Undefined Field '") + f + "' ");
  }
}

// Every record read is traced with its Message: line at TraceOptions 2.
TEST_F(Frame, EveryRecordReadIsTraced) {
  // The sandbox holds MIRODEL_INI and HOME, and the ini written into it sets TraceOptions 2 and a
  // trace file inside the sandbox.
  ConfigSandbox sandbox({"MIRODEL_INI", "HOME"});
  const std::string trace = (sandbox.dir() / "calls.log").string();
  std::ofstream(sandbox.dir() / "mirodel.ini") << "[JDBC]\nTraceOptions=2\nTraceFile=" << trace << "\n";
  setenv("MIRODEL_INI", (sandbox.dir() / "mirodel.ini").c_str(), 1);
  // initODBC reads that ini, so the body runs through inChild with a driver of its own that
  // useDriver wires into cli_ and stmt_.
  inChild([&] {
    ASSERT_EQ(initODBC(), 1);
    ScriptedDriver d;
    useDriver(d);
    d.script(QV_FN_SETCONNECTOPTION, [](uint64_t*) { return int16_t{SQL_ERROR}; });
    ScriptedDriver::leave(d.dbcErrors(), L"42000", 1, L"first");
    ScriptedDriver::leave(d.dbcErrors(), L"42S02", 2, L"second");
    ScriptedDriver::leave(d.dbcErrors(), L"HY000", 3, L"third");
    Java_jdbc_sql_cli_qvcli_internalSetAutoCommit(env(), cli_, JNI_FALSE);
    EXPECT_EQ(thrown().message, kPrefix + u"third");
    EXPECT_EQ(countLines(trace, "QVCLIImpl: setAutoCommit"), 1);
    // SQL_ERROR shows up as the FATAL ERROR indicator, once for the single failing call.
    EXPECT_EQ(countLines(trace, "    SQLRETURN  indicates: FATAL ERROR"), 1);
    // One SQLCode: line per record read, three, although only the third is thrown.
    EXPECT_EQ(countLines(trace, "SQLCode:"), 3);
    EXPECT_EQ(countLines(trace, "Message:[Quenlow][Varenta JDBC]second SQLCode:42S02 NativeCode:2"), 1);
    // Each record's Full Message line ends with its message: nothing runs on
    // behind it.
    std::ifstream in(trace);
    // Counts Full Message lines that end right at a record's own text, one for each of the three
    // records.
    int ended = 0;
    for (std::string line; std::getline(in, line);)
      ended += line.find("Full Message:setAutoCommit fails:[Quenlow][Varenta JDBC]") != std::string::npos &&
               (line.ends_with("]first") || line.ends_with("]second") || line.ends_with("]third"));
    EXPECT_EQ(ended, 3);
  });
}

}  // namespace
