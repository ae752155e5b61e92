// The statement and result-set natives of qvclistmt over scripted ODBC
// calls: the statement handle's life, Execute, stepping through rows, the
// column getters (long values in pieces, NULLs, the restart of a column)
// and the result-set metadata.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "jni_fixture.h"
#include "src/jdbc/qvjtypes.h"
#include "src/odbc/lmoinit.h"

namespace {

// Fixture that scripts the driver's core calls for one statement object, `stmt_`. `columns_`
// collects the column argument of each scripted SQLGetData, so a test can see whether a getter
// restarted the column or kept reading it.
class Statement : public JniDriverTest {
 protected:
  // The handle of the scripted statement. Execute and createStmt tests hand it out from
  // SQLAllocStmt so that `_sql_hstmt` can be compared with it.
  SQLHSTMT handle() { return d_->stmt.handle(); }
  // SQLGetData answers from a value delivered in pieces of what fits the
  // buffer, as the driver's text and binary readers do: the indicator is
  // what is still to come, 1 while more follows. A negative column starts
  // the value again. `unit` is 4 for wide text (with its terminator), 1 for
  // bytes.
  void value(std::vector<uint8_t> bytes, size_t unit, bool null = false) {
    // The whole value. Each call copies the next slice of it, starting at `at_`.
    value_ = std::move(bytes);
    null_ = null;
    at_ = 0;
    // Each value starts a fresh record of calls. `fixed()` does not clear, so its calls add to
    // whatever is there.
    columns_.clear();
    d_->script(QV_FN_GETDATA, [this, unit](uint64_t* w) {
      // The column comes in as an unsigned word and is read back as int16_t, so the negative
      // restart form (-2 for column 2) stays negative.
      const auto column = static_cast<int16_t>(arg<uint16_t>(w, 1));
      columns_.push_back(column);
      // A restart rewinds to the first byte, so a getter that reads a column twice gets the whole
      // value twice.
      if (column < 0) at_ = 0;
      SQLLEN* indicator = arg<SQLLEN*>(w, 5);
      if (null_) {
        *indicator = SQL_NULL_DATA;
        return int16_t{0};
      }
      // Once a non-empty value is used up, every further call answers SQL_NO_DATA. An empty value
      // never gets here: each call gives one SQL_SUCCESS piece of 0 bytes with indicator 0, which
      // getString turns into "".
      if (at_ == value_.size() && at_ > 0) return int16_t{SQL_NO_DATA};
      const auto size = static_cast<size_t>(arg<int64_t>(w, 4));
      // Wide pieces keep the buffer's last 4 bytes for the terminator and hold whole units only.
      // For example, a 4096-byte buffer gives room = (1024 - 1) * 4 = 4092 bytes of text.
      const size_t room = unit == 4 ? (size / 4 - 1) * 4 : size;
      const size_t n = std::min(room, value_.size() - at_);
      auto* out = arg<uint8_t*>(w, 3);
      if (n > 0) std::memcpy(out, value_.data() + at_, n);
      // The terminator goes straight after the copied bytes, inside the 4 bytes that `room` left
      // free.
      if (unit == 4) std::memset(out + n, 0, 4);
      *indicator = static_cast<SQLLEN>(value_.size() - at_);
      at_ += n;
      // SQL_SUCCESS_WITH_INFO while bytes remain after this piece, SQL_SUCCESS on the piece that
      // ends the value.
      return static_cast<int16_t>(at_ < value_.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    });
  }
  // The in-memory bytes of the wchar_t units, sizeof(wchar_t) each, with no terminator. `value()`
  // adds one to each piece.
  static std::vector<uint8_t> wide(const std::wstring& text) {
    std::vector<uint8_t> b(text.size() * sizeof(wchar_t));
    std::memcpy(b.data(), text.data(), b.size());
    return b;
  }
  // A column SQLDescribeCol reports as of that SQL type.
  void describedAs(int16_t type) {
    // Only the data-type out-parameter is written. Name, size and the other outputs stay as the
    // native left them.
    d_->script(QV_FN_DESCRIBECOL, [type](uint64_t* w) {
      *arg<SQLSMALLINT*>(w, 5) = type;
      return int16_t{0};
    });
  }
  // A fixed-size value of a numeric or date getter.
  template <class T>
  void fixed(T v, bool null = false) {
    // Unlike `value()`, there are no pieces: each call answers the whole value, whatever the
    // column sign.
    d_->script(QV_FN_GETDATA, [v, null, this](uint64_t* w) {
      columns_.push_back(static_cast<int16_t>(arg<uint16_t>(w, 1)));
      // The getter must ask for exactly the size of its C type, so a struct or number wider than
      // the buffer fails the test.
      EXPECT_EQ(arg<int64_t>(w, 4), static_cast<int64_t>(sizeof(T)));
      *arg<SQLLEN*>(w, 5) = null ? SQL_NULL_DATA : static_cast<SQLLEN>(sizeof(T));
      // The native zeroed its buffer: NULL reads as 0.
      if (!null) std::memcpy(arg<void*>(w, 3), &v, sizeof(T));
      // A NULL answers SQL_SUCCESS too. Only the indicator says NULL.
      return int16_t{0};
    });
  }

  // The value `value()` serves, delivered one buffer-sized piece at a time.
  std::vector<uint8_t> value_;
  // When set, every call answers SQL_NULL_DATA and copies nothing.
  bool null_ = false;
  // Byte offset of the next piece. A negative column sets it back to 0.
  size_t at_ = 0;
  // Column arguments in call order. A negative entry is a restart, a positive one a continuation.
  std::vector<int16_t> columns_;
};

TEST_F(Statement, ALongVarcharComesBackWholeFromPiecesJoinedInOrder) {
  std::wstring text;
  // The emoji lies above U+FFFF, so as a UTF-16 jstring it becomes a surrogate pair. The native
  // has to turn the 4-byte wide units into Java chars, not copy them.
  for (int i = 0; text.size() < 10000; ++i) text += std::to_wstring(i) + L"\U0001F600,";
  // Cut to exactly 10000 wide units, that is 40000 bytes of value.
  text.resize(10000);
  value(wide(text), 4);
  jstring s = Java_jdbc_sql_cli_qvclistmt_getString(env(), stmt_, 2);
  EXPECT_EQ(jvm_.text(s), u16(text));
  // Only the first call uses -2. The continuations use +2 so the driver carries on where the last
  // piece ended.
  EXPECT_EQ(columns_, (std::vector<int16_t>{-2, 2, 2})) << "three pieces, the first restarting the column";
  // Every temporary local reference the native made while joining pieces was deleted again.
  EXPECT_EQ(jvm_.liveLocals(), 1) << "only the result is left";
  // A SQL_SUCCESS_WITH_INFO that only means "more to come" must not add a SQLWarning to the
  // statement.
  EXPECT_EQ(warnings(stmt_).size(), 0u) << "more data is no warning";
}

TEST_F(Statement, GetStringOfNullAndEmptyValues) {
  // 7 is a marker no getter writes, so any change to it shows the getter touched `_sql_wasnull`.
  jvm_.prim(stmt_, "_sql_wasnull") = 7;
  value({}, 4, true);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getString(env(), stmt_, 1), nullptr);
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_wasnull"), 7) << "getString leaves _sql_wasnull";
  value({}, 4);
  EXPECT_EQ(jvm_.text(Java_jdbc_sql_cli_qvclistmt_getString(env(), stmt_, 1)), u"");
  // SQL_NO_DATA on the first call, with nothing read yet, is a failure here, unlike the end of a
  // long value.
  d_->script(QV_FN_GETDATA, [](uint64_t*) { return int16_t{SQL_NO_DATA}; });
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getString(env(), stmt_, 1), nullptr);
  EXPECT_EQ(thrown().message, u"getString fails:") << "no data is an error for a getter";
}

TEST_F(Statement, GetBytesReadsBinaryColumnsOnly) {
  // An integer column is refused from its described type before any SQLGetData is scripted.
  describedAs(SQL_INTEGER);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getBytes(env(), stmt_, 1), nullptr);
  const Thrown t = thrown();
  EXPECT_EQ(t.message, u"Unsupported format for getBytes");
  // State 22000 with native code 0: the refusal comes from the native, not from a diagnostic
  // record.
  EXPECT_EQ(t.sqlState, u"22000");
  EXPECT_EQ(t.code, 0);

  // All three binary types take the same piecewise path. Each value is scripted anew, so
  // `columns_` starts empty for each.
  for (int16_t type : {SQL_LONGVARBINARY, SQL_VARBINARY, SQL_BINARY}) {
    describedAs(type);
    std::vector<uint8_t> bytes(10000);
    // i * 7 wraps modulo 256, so a piece placed at the wrong offset changes the compared bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    value(bytes, 1);
    jbyteArray a = Java_jdbc_sql_cli_qvclistmt_getBytes(env(), stmt_, 3);
    ASSERT_NE(a, nullptr);
    const std::vector<int8_t>& got = jvm_.object(a)->bytes;
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), bytes) << type;
    EXPECT_EQ(columns_, (std::vector<int16_t>{-3, 3, 3}));
    // The array is released here so the loop does not pile up local references across types.
    env()->DeleteLocalRef(a);
  }
  // NULL is null; an empty value is an empty array, not a NULL.
  value({}, 1, true);
  // `describedAs` is still SQL_BINARY from the loop's last pass, so these calls reach SQLGetData.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getBytes(env(), stmt_, 3), nullptr);
  value({}, 1);
  jbyteArray empty = Java_jdbc_sql_cli_qvclistmt_getBytes(env(), stmt_, 3);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(jvm_.object(empty)->bytes.empty());
}

// A later piece that claims more than the first one announced is cut to
// what the array holds.
TEST_F(Statement, GetBytesWritesNothingPastItsArray) {
  describedAs(SQL_VARBINARY);
  int call = 0;
  // Every piece fills 4096 bytes. The first claims 5000 bytes in all, later ones 9000, and the
  // third call ends with SQL_SUCCESS.
  d_->script(QV_FN_GETDATA, [&call](uint64_t* w) {
    std::memset(arg<void*>(w, 3), 0x5A, 4096);
    *arg<SQLLEN*>(w, 5) = call == 0 ? 5000 : 9000;
    return static_cast<int16_t>(++call < 3 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
  });
  jbyteArray a = Java_jdbc_sql_cli_qvclistmt_getBytes(env(), stmt_, 1);
  ASSERT_NE(a, nullptr);
  // The array is sized from the first indicator, 5000. The larger later claims neither grow it nor
  // write beyond it.
  EXPECT_EQ(jvm_.object(a)->bytes.size(), 5000u);
  // Cutting the excess raises no Java exception.
  EXPECT_EQ(jvm_.pending(), nullptr);
}

TEST_F(Statement, NumericGettersRestartTheColumnAndSetWasNull) {
  fixed<SQLINTEGER>(42);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getInt(env(), stmt_, 4), 42);
  // Each numeric read asks for column -4, a restart, so reading the same column again is allowed
  // and repeats the value.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getInt(env(), stmt_, 4), 42) << "twice on a column, the same value";
  // One entry per getInt, both negative, and no continuation calls: fixed-size values come in one
  // call.
  EXPECT_EQ(columns_, (std::vector<int16_t>{-4, -4}));
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_wasnull"), 0);
  fixed<SQLINTEGER>(42, true);
  // A NULL integer reads as 0 because the native zeroed its buffer, and `_sql_wasnull` becomes 1.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getInt(env(), stmt_, 4), 0);
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_wasnull"), 1);
  fixed<SQLSMALLINT>(-7);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getShort(env(), stmt_, 1), -7);
  // The next non-NULL read, of another type and column, resets `_sql_wasnull` to 0.
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_wasnull"), 0) << "the next value clears it";
  fixed<SQLREAL>(1.5f);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getFloat(env(), stmt_, 1), 1.5f);
  fixed<SQLDOUBLE>(0.0, true);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getDouble(env(), stmt_, 1), 0.0);
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_wasnull"), 1);
}

TEST_F(Statement, DatesAndTimesAreIntArrays) {
  // Fields in struct order: year, month, day, hour, minute, second and the fraction.
  TIMESTAMP_STRUCT ts{2001, 2, 3, 4, 5, 6, 123456789};
  fixed(ts);
  jintArray a = Java_jdbc_sql_cli_qvclistmt_getTimestamp(env(), stmt_, 7);
  ASSERT_NE(a, nullptr);
  // The int array keeps the struct's field order, with the fraction last and copied unchanged.
  EXPECT_EQ(jvm_.object(a)->ints, (std::vector<int32_t>{2001, 2, 3, 4, 5, 6, 123456789}));
  // A negative year is passed through as it is, with no range check.
  fixed(DATE_STRUCT{-100, 12, 31});
  a = Java_jdbc_sql_cli_qvclistmt_getDate(env(), stmt_, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(jvm_.object(a)->ints, (std::vector<int32_t>{-100, 12, 31}));
  fixed(TIME_STRUCT{23, 59, 58});
  a = Java_jdbc_sql_cli_qvclistmt_getTime(env(), stmt_, 6);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(jvm_.object(a)->ints, (std::vector<int32_t>{23, 59, 58}));
  // Dates behave like getString: a NULL gives null and leaves the marker 7 in `_sql_wasnull`.
  jvm_.prim(stmt_, "_sql_wasnull") = 7;
  fixed(DATE_STRUCT{}, true);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getDate(env(), stmt_, 5), nullptr);
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_wasnull"), 7);
}

// A row that came with a warning is still a row. A call whose core answers
// SQL_SUCCESS with a record answers SQL_SUCCESS_WITH_INFO (the dispatch
// carries no record under SQL_SUCCESS): its record is a warning.
TEST_F(Statement, NextAndGetMoreResults) {
  // `rc` is what the scripted core returns. `result` is the expected Java boolean, `thrown` says
  // whether an exception is expected, and `warnings` is the expected number of SQLWarnings.
  struct Case {
    int16_t rc;
    jboolean result;
    bool thrown;
    size_t warnings;
  };
  // SQL_SUCCESS becomes a row with the leftover record as a warning. SQL_NO_DATA is false and
  // chains nothing. SQL_ERROR and SQL_NEED_DATA are false, throw, and still chain the record.
  const Case cases[] = {{SQL_SUCCESS, JNI_TRUE, false, 1},
                        {SQL_NO_DATA, JNI_FALSE, false, 0},
                        {SQL_SUCCESS_WITH_INFO, JNI_TRUE, false, 1},
                        {SQL_ERROR, JNI_FALSE, true, 1},
                        {SQL_NEED_DATA, JNI_FALSE, true, 1}};
  // getMoreResults and next share one table: the same return codes must give the same outcome.
  for (bool more : {false, true}) {
    for (const Case& c : cases) {
      jvm_.object(stmt_)->warnings.clear();
      // One diagnostic is left on the statement before each call. It is the record the expected
      // warning carries.
      Scripts::leave(d_->stmtErrors(), L"01004", 0, L"the diagnostic");
      d_->script(more ? QV_FN_MORERESULTS : QV_FN_FETCH, [c](uint64_t*) { return c.rc; });
      EXPECT_EQ((more ? Java_jdbc_sql_cli_qvclistmt_getMoreResults : Java_jdbc_sql_cli_qvclistmt_next)(env(), stmt_),
                c.result);
      EXPECT_EQ(warnings(stmt_).size(), c.warnings) << c.rc;
      const Thrown t = thrown();
      if (c.thrown) {
        // The exception names the method alone; the statement's record is
        // chained on it before.
        EXPECT_EQ(t.message, more ? u"getMoreResults" : u"next");
        // The exception carries no state or code of its own, because the diagnostic is delivered
        // as the chained warning.
        EXPECT_EQ(t.sqlState, u"");
        EXPECT_EQ(t.code, 0);
      } else {
        EXPECT_EQ(t.cls, "") << c.rc;
      }
      if (c.warnings > 0) {
        EXPECT_EQ(warnings(stmt_)[0]->message, kPrefix + u"the diagnostic");
        EXPECT_EQ(warnings(stmt_)[0]->sqlState, u"01004");
      }
      // Under SQL_NO_DATA the record is never taken, so it is cleared here; otherwise the next
      // case would see two.
      lmoClearErrorList(d_->stmtErrors());
    }
  }
}

TEST_F(Statement, ExecuteClosesAnOpenCursorOrAllocatesAStatement) {
  std::vector<uint16_t> freed;
  // Collects the SQLFreeStmt options in call order, across all three Execute calls.
  d_->script(QV_FN_FREESTMT, [&](uint64_t* w) {
    freed.push_back(arg<uint16_t>(w, 1));
    return int16_t{0};
  });
  std::wstring sent;
  d_->script(QV_FN_EXECDIRECT, [&](uint64_t* w) {
    sent = arg<wchar_t*>(w, 1);
    // The statement text is passed terminated, with SQL_NTS as its length.
    EXPECT_EQ(arg<int32_t>(w, 2), SQL_NTS);
    return int16_t{0};
  });
  int16_t columns = 0;
  // The result column count decides Execute's answer: 0 columns gives JNI_FALSE, 3 gives JNI_TRUE.
  d_->script(QV_FN_NUMRESULTCOLS, [&](uint64_t* w) {
    *arg<SQLSMALLINT*>(w, 1) = columns;
    return int16_t{0};
  });
  // Autocommit on: no local transaction.
  d_->script(QV_FN_GETCONNECTOPTION, [](uint64_t* w) {
    *arg<uint32_t*>(w, 2) = 1;
    return int16_t{0};
  });
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_Execute__Ljava_lang_String_2(env(), stmt_,
                                                                     jvm_.str(u"UPDATE t SET v = '\U0001F600'")),
            JNI_FALSE)
      << "an UPDATE has no result set";
  // The emoji comes through the jstring-to-wide conversion as one unit, the same text that was
  // sent.
  EXPECT_EQ(sent, L"UPDATE t SET v = '\U0001F600'");
  EXPECT_EQ(freed, (std::vector<uint16_t>{SQL_CLOSE, SQL_RESET_PARAMS}))
      << "bindings of an earlier prepared execution do not reach a direct text";
  columns = 3;
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_Execute__Ljava_lang_String_2(env(), stmt_, jvm_.str(u"SELECT a, b, c FROM t")),
            JNI_TRUE);

  // Without a handle one is allocated and kept.
  jvm_.prim(stmt_, "_sql_hstmt") = 0;
  d_->script(QV_FN_ALLOCSTMT, [this](uint64_t* w) {
    *arg<SQLHSTMT*>(w, 1) = handle();
    return int16_t{0};
  });
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_Execute__Ljava_lang_String_2(env(), stmt_, jvm_.str(u"SELECT 1")), JNI_TRUE);
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_hstmt"), reinterpret_cast<intptr_t>(handle()));
  // Each Execute on an existing handle adds SQL_CLOSE and then SQL_RESET_PARAMS. The one on the
  // new handle adds only SQL_RESET_PARAMS, since a fresh handle has no cursor to close.
  EXPECT_EQ(freed, (std::vector<uint16_t>{SQL_CLOSE, SQL_RESET_PARAMS, SQL_CLOSE, SQL_RESET_PARAMS, SQL_RESET_PARAMS}));

  d_->script(QV_FN_EXECDIRECT, [this](uint64_t*) {
    // The record is left on the statement inside the failing call, so the exception is built from
    // it.
    Scripts::diag(d_->stmtErrors(), L"23000", 19, L"UNIQUE constraint failed: t.i");
    return int16_t{SQL_ERROR};
  });
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_Execute__Ljava_lang_String_2(env(), stmt_, jvm_.str(u"INSERT")), JNI_FALSE);
  const Thrown t = thrown();
  // The driver's message gets kPrefix in front, and its state 23000 and native code 19 are copied
  // unchanged.
  EXPECT_EQ(t.message, kPrefix + u"UNIQUE constraint failed: t.i");
  EXPECT_EQ(t.sqlState, u"23000");
  EXPECT_EQ(t.code, 19);
}

TEST_F(Statement, TheStatementHandlesLife) {
  std::vector<uint16_t> freed;
  // The close fails for its commit, whose record is the statement's; the
  // drop takes the statement's records with it.
  Scripts::leave(d_->stmtErrors(), L"40000", 7, L"the commit was turned into a rollback");
  // Only the first SQLFreeStmt fails. SQL_DROP also clears the statement's records, as a real drop
  // would free them.
  d_->script(QV_FN_FREESTMT, [&](uint64_t* w) {
    freed.push_back(arg<uint16_t>(w, 1));
    if (arg<uint16_t>(w, 1) == SQL_DROP) lmoClearErrorList(d_->stmtErrors());
    return static_cast<int16_t>(freed.size() == 1 ? SQL_ERROR : SQL_SUCCESS);
  });
  d_->script(QV_FN_ALLOCSTMT, [this](uint64_t* w) {
    *arg<SQLHSTMT*>(w, 1) = handle();
    return int16_t{0};
  });
  // closeStmt drops the handle even when closing the cursor failed, and
  // reports the close: the method's name and an empty state, the close's
  // record chained on the object before.
  Java_jdbc_sql_cli_qvclistmt_closeStmt(env(), stmt_);
  // The handle is dropped even after SQL_CLOSE failed.
  EXPECT_EQ(freed, (std::vector<uint16_t>{SQL_CLOSE, SQL_DROP}));
  // After the drop the field is zeroed, so later calls see the statement as having no handle.
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_hstmt"), 0);
  const Thrown closing = thrown();
  EXPECT_EQ(closing.message, u"closeStmt SQL_CLOSE fails:");
  EXPECT_EQ(closing.sqlState, u"");
  // The record survives as a warning only because it was chained before the drop cleared the list.
  ASSERT_EQ(warnings(stmt_).size(), 1u);
  EXPECT_EQ(warnings(stmt_)[0]->sqlState, u"40000");
  EXPECT_EQ(warnings(stmt_)[0]->code, 7);
  EXPECT_EQ(warnings(stmt_)[0]->message, kPrefix + u"the commit was turned into a rollback");
  jvm_.object(stmt_)->warnings.clear();
  // Without a handle: no call at all.
  Java_jdbc_sql_cli_qvclistmt_closeStmt(env(), stmt_);
  Java_jdbc_sql_cli_qvclistmt_closeResultSet(env(), stmt_);
  // Still the two calls from the first closeStmt: neither call reached SQLFreeStmt without a
  // handle.
  EXPECT_EQ(freed.size(), 2u);
  // createStmt answers 0 on success and stores the allocated handle in `_sql_hstmt`.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_createStmt(env(), stmt_), 0);
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_hstmt"), reinterpret_cast<intptr_t>(handle()));
  // A second createStmt on a live handle drops that handle before it allocates again.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_createStmt(env(), stmt_), 0);
  EXPECT_EQ(freed, (std::vector<uint16_t>{SQL_CLOSE, SQL_DROP, SQL_DROP})) << "the old one dropped first";
  // closeResultSet only closes the cursor, with SQL_CLOSE, and leaves the handle in place.
  Java_jdbc_sql_cli_qvclistmt_closeResultSet(env(), stmt_);
  EXPECT_EQ(freed.back(), SQL_CLOSE);
  EXPECT_NE(jvm_.prim(stmt_, "_sql_hstmt"), 0) << "closeResultSet keeps the handle";
}

// A drop that could not tell the server leaves its records on the
// connection and answers with information: closeStmt chains them on the
// object, then its own warning (the method's name, an empty state).
TEST_F(Statement, CloseStmtChainsTheRecordsADropLeftOnTheConnection) {
  d_->script(QV_FN_FREESTMT, [&](uint64_t* w) {
    // SQL_CLOSE succeeds quietly. Only SQL_DROP leaves a record, and it leaves it on the
    // connection's list, not the statement's.
    if (arg<uint16_t>(w, 1) != SQL_DROP) return int16_t{SQL_SUCCESS};
    Scripts::diag(d_->dbcErrors(), L"08S01", 0, L"Communication link failure");
    return int16_t{SQL_SUCCESS_WITH_INFO};
  });
  Java_jdbc_sql_cli_qvclistmt_closeStmt(env(), stmt_);
  // SQL_SUCCESS_WITH_INFO from the drop is reported through warnings only, with no exception.
  EXPECT_EQ(thrown().cls, "");
  ASSERT_EQ(warnings(stmt_).size(), 2u);
  EXPECT_EQ(warnings(stmt_)[0]->sqlState, u"08S01");
  EXPECT_EQ(warnings(stmt_)[0]->message, kPrefix + u"Communication link failure");
  EXPECT_EQ(warnings(stmt_)[1]->sqlState, u"");
  EXPECT_EQ(warnings(stmt_)[1]->message, u"closeStmt SQL_DROP fails:");
  // With information returned, the handle is still counted as dropped.
  EXPECT_EQ(jvm_.prim(stmt_, "_sql_hstmt"), 0);
}

TEST_F(Statement, OptionsAndCursorNames) {
  std::vector<std::pair<uint16_t, int64_t>> set;
  // Keeps each option with its value, read as a signed 64-bit number so that -1 can be compared.
  d_->script(QV_FN_SETSTMTOPTION, [&](uint64_t* w) {
    set.emplace_back(arg<uint16_t>(w, 1), static_cast<int64_t>(arg<uint64_t>(w, 2)));
    return int16_t{0};
  });
  // Escape processing on sets SQL_NOSCAN to 0 and off sets it to 1: the value is the inverse of
  // the flag.
  Java_jdbc_sql_cli_qvclistmt_setEscapeProcessing(env(), stmt_, JNI_TRUE);
  Java_jdbc_sql_cli_qvclistmt_setEscapeProcessing(env(), stmt_, JNI_FALSE);
  Java_jdbc_sql_cli_qvclistmt_setMaxRows(env(), stmt_, 10);
  Java_jdbc_sql_cli_qvclistmt_setMaxFieldSize(env(), stmt_, 100);
  // A negative timeout is passed to the driver as it is.
  Java_jdbc_sql_cli_qvclistmt_setQueryTimeout(env(), stmt_, -1);
  EXPECT_EQ(set, (std::vector<std::pair<uint16_t, int64_t>>{
                     {SQL_NOSCAN, 0}, {SQL_NOSCAN, 1}, {SQL_MAX_ROWS, 10}, {SQL_MAX_LENGTH, 100}, {SQL_QUERY_TIMEOUT, -1}}));
  d_->script(QV_FN_GETSTMTOPTION, [](uint64_t* w) {
    *arg<uint32_t*>(w, 2) = arg<uint16_t>(w, 1) == SQL_MAX_LENGTH ? 32768 : 5;
    return int16_t{0};
  });
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getMaxFieldSize(env(), stmt_), 32768);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getQueryTimeout(env(), stmt_), 5);

  // A null name throws IllegalArgumentException, and no SQLSetCursorName is scripted yet for this
  // call.
  Java_jdbc_sql_cli_qvclistmt_setCursorName(env(), stmt_, nullptr);
  Thrown t = thrown();
  EXPECT_EQ(t.cls, "java/lang/IllegalArgumentException");
  EXPECT_EQ(t.message, u"name must be specified");
  std::string named;
  d_->script(QV_FN_SETCURSORNAME, [&](uint64_t* w) {
    named = arg<char*>(w, 1);
    return int16_t{0};
  });
  Java_jdbc_sql_cli_qvclistmt_setCursorName(env(), stmt_, jvm_.str(u"C1"));
  EXPECT_EQ(named, "C1");
  // A 129-character name is refused with S1090, although the scripted SQLSetCursorName would
  // succeed.
  Java_jdbc_sql_cli_qvclistmt_setCursorName(env(), stmt_, jvm_.str(std::u16string(129, u'c')));
  EXPECT_EQ(thrown().sqlState, u"S1090");
  d_->script(QV_FN_GETCURSORNAME, [](uint64_t* w) {
    // The driver writes a narrow string, which getCursorName turns into a jstring.
    std::strcpy(arg<char*>(w, 1), "SQLCUR7");
    return int16_t{0};
  });
  EXPECT_EQ(jvm_.text(Java_jdbc_sql_cli_qvclistmt_getCursorName(env(), stmt_)), u"SQLCUR7");
  // The fetch size comes from the process-wide QvFetchSize, not from a statement option.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getFetchSize(env(), stmt_), QvFetchSize);
}

TEST_F(Statement, ResultSetMetadataFromColumnAttributes) {
  d_->script(QV_FN_NUMRESULTCOLS, [](uint64_t* w) {
    *arg<SQLSMALLINT*>(w, 1) = 7;
    return int16_t{0};
  });
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getColumnCount(env(), stmt_), 7);
  SQLLEN answer = 0;
  std::vector<uint16_t> asked;
  // Every getter below asks about column 3. `answer` goes to the numeric out-parameter whenever
  // one is passed.
  d_->script(QV_FN_COLATTRIBUTES, [&](uint64_t* w) {
    EXPECT_EQ(arg<uint16_t>(w, 1), 3);
    const uint16_t field = arg<uint16_t>(w, 2);
    asked.push_back(field);
    if (SQLLEN* n = arg<SQLLEN*>(w, 6); n != nullptr) *n = answer;
    if (field == SQL_COLUMN_NAME || field == SQL_COLUMN_LABEL) {
      // The name buffer's length is given in bytes, 516, not in characters.
      EXPECT_EQ(arg<int16_t>(w, 4), 516) << "bytes";
      std::wcscpy(arg<wchar_t*>(w, 3), field == SQL_COLUMN_NAME ? L"price \u20ac" : L"other");
    }
    return int16_t{0};
  });
  answer = 1;
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isAutoIncrement(env(), stmt_, 3), JNI_TRUE);
  answer = 0x100;
  // Only the low byte counts, so 0x100 reads as false.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isCaseSensitive(env(), stmt_, 3), JNI_FALSE) << "the low byte";
  answer = 3;
  // With 3 the column is not searchable, and with 2 it is.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isSearchable(env(), stmt_, 3), JNI_FALSE);
  answer = 2;
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isSearchable(env(), stmt_, 3), JNI_TRUE);
  // With `answer` still 2, the updatable getters read: writable true, definitely writable false,
  // read-only false.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isNullable(env(), stmt_, 3), JNI_TRUE);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isWritable(env(), stmt_, 3), JNI_TRUE);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isDefinitelyWritable(env(), stmt_, 3), JNI_FALSE);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isColReadOnly(env(), stmt_, 3), JNI_FALSE);
  answer = 0;
  // With 0, isSigned is true (SQL_COLUMN_UNSIGNED false), isCurrency is false and isColReadOnly is
  // true.
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isSigned(env(), stmt_, 3), JNI_TRUE);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isCurrency(env(), stmt_, 3), JNI_FALSE);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_isColReadOnly(env(), stmt_, 3), JNI_TRUE);
  answer = 38;
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getPrecision(env(), stmt_, 3), 38);
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getColumnDisplaySize(env(), stmt_, 3), 38);
  answer = SQL_WVARCHAR;
  // SQL_WVARCHAR is mapped to java.sql.Types.VARCHAR (12) and SQL_TYPE_TIMESTAMP to TIMESTAMP
  // (93).
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getColumnType(env(), stmt_, 3), 12);
  answer = SQL_TYPE_TIMESTAMP;
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getColumnType(env(), stmt_, 3), 93);
  EXPECT_EQ(jvm_.text(Java_jdbc_sql_cli_qvclistmt_getColumnName(env(), stmt_, 3)), u"price \u20ac");
  EXPECT_EQ(jvm_.text(Java_jdbc_sql_cli_qvclistmt_getColumnLabel(env(), stmt_, 3)), u"other");
  // One attribute per getter call. isWritable, isDefinitelyWritable and isColReadOnly each ask
  // SQL_COLUMN_UPDATABLE.
  EXPECT_EQ(asked, (std::vector<uint16_t>{SQL_COLUMN_AUTO_INCREMENT, SQL_COLUMN_CASE_SENSITIVE, SQL_COLUMN_SEARCHABLE,
                                          SQL_COLUMN_SEARCHABLE, SQL_COLUMN_NULLABLE, SQL_COLUMN_UPDATABLE,
                                          SQL_COLUMN_UPDATABLE, SQL_COLUMN_UPDATABLE, SQL_COLUMN_UNSIGNED,
                                          SQL_COLUMN_MONEY, SQL_COLUMN_UPDATABLE, SQL_COLUMN_PRECISION,
                                          SQL_COLUMN_DISPLAY_SIZE, SQL_COLUMN_TYPE, SQL_COLUMN_TYPE, SQL_COLUMN_NAME,
                                          SQL_COLUMN_LABEL}));
  // When the attribute call fails, getTableName gives null and getScale gives 0, each with an
  // exception that names the getter.
  d_->script(QV_FN_COLATTRIBUTES, [](uint64_t*) { return int16_t{SQL_ERROR}; });
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getTableName(env(), stmt_, 3), nullptr);
  EXPECT_EQ(thrown().message, u"getTableName fails:");
  EXPECT_EQ(Java_jdbc_sql_cli_qvclistmt_getScale(env(), stmt_, 3), 0);
  EXPECT_EQ(thrown().message, u"getScale fails:");
}

}  // namespace
