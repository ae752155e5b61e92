// The natives of jdbc.sql.cli.qvclistmt that give a JDBC statement its ODBC
// statement, run SQL text directly, step through the result, read its
// values and describe its columns (the object is at once Statement,
// ResultSet and ResultSetMetaData), and the statement side's error path.
#include "src/jdbc/QVCLIStmtImpl.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "src/jdbc/QVCLIImpl.h"
#include "src/jdbc/qvjtypes.h"
#include "src/jdbc/qvnatives.h"
#include "src/jdbc/qvparam.h"
#include "src/jdbc/qvprint.h"
#include "src/odbc/lmoinit.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/QVCLIStmtImpl";

// Field IDs of qvclistmt, filled by its static initialiser
// (initStaticVarsCLISTMT).
std::atomic<jfieldID> g_dbcID{nullptr};
// The statement handle is stored as a jlong in _sql_hstmt. createStmt, closeStmt and Execute test
// it against null to decide whether a statement exists, and they store 0 once they drop one.
std::atomic<jfieldID> g_stmtID{nullptr};
// _sql_numParams and _sql_paramDataArray are only read and written here through the exported
// QvjStmtNumParams/QvjSetStmtNumParams and QvjStmtParamArray/QvjSetStmtParamArray accessors.
std::atomic<jfieldID> g_numParamsID{nullptr};
std::atomic<jfieldID> g_paramDataArrayID{nullptr};
// Set to 1 or 0 by getNumber after each numeric read, from whether the indicator was
// SQL_NULL_DATA.
std::atomic<jfieldID> g_wasNullID{nullptr};
// Written only through QvjSetParamWasNull.
std::atomic<jfieldID> g_wasParamNullID{nullptr};
// An object field, not a long. QvjStmtStartLocalTran reads it to pass the parent qvcli to
// CondStartLocalTran.
std::atomic<jfieldID> g_parentCliID{nullptr};

// Pairs the cache slot to fill with the field's name, its JNI signature and the message handed to
// FatalError if the lookup fails.
struct FieldSpec {
  std::atomic<jfieldID>* id;
  const char* name;
  const char* signature;
  const char* missing;
};
// Walked in order by initStaticVarsCLISTMT. Every handle and counter field has signature "J" (a
// Java long); only _parentCli is an object.
constexpr FieldSpec kStmtFields[] = {
    {&g_dbcID, "_sql_hdbc", "J", "Undefined Field '_sql_hdbc' "},
    {&g_stmtID, "_sql_hstmt", "J", "Undefined Field '_sql_hstmt' "},
    {&g_numParamsID, "_sql_numParams", "J", "Undefined Field '_sql_numParams' "},
    {&g_paramDataArrayID, "_sql_paramDataArray", "J", "Undefined Field '_sql_paramDataArray' "},
    {&g_wasNullID, "_sql_wasnull", "J", "Undefined Field '_sql_wasnull' "},
    {&g_wasParamNullID, "_param_wasnull", "J", "Undefined Field '_param_wasnull' "},
    {&g_parentCliID, "_parentCli", "Ljdbc/sql/cli/qvcli;", "Undefined Field '_parentCli' "},
};

// Limits of the string arguments, in characters.
constexpr size_t kCursorNameChars = 128;
// Wide buffers of what the statement reads back.
constexpr SQLSMALLINT kCursorNameRead = 129;
// A byte count, not an element count. colText sizes its array as kAttributeBytes /
// sizeof(wchar_t): 258 elements with a 2-byte wchar_t, 129 with a 4-byte one. It passes the full
// 516 as the buffer length.
constexpr SQLSMALLINT kAttributeBytes = 516;

// Statement options.
constexpr SQLUSMALLINT kOptQueryTimeout = 0;
// The get and set natives of one property share a constant, which getOptionNative or
// setOptionNative passes straight through as the option argument.
constexpr SQLUSMALLINT kOptMaxRows = 1;
constexpr SQLUSMALLINT kOptNoScan = 2;
constexpr SQLUSMALLINT kOptMaxLength = 3;

// The acquire load pairs with the release store in initStaticVarsCLISTMT, so a thread that sees a
// non-null ID sees the ID the initialiser stored.
jfieldID id(const std::atomic<jfieldID>& cache) { return cache.load(std::memory_order_acquire); }

// Before the initialiser has stored an ID this yields 0 instead of touching the object.
jlong getLong(JNIEnv* env, jobject obj, const std::atomic<jfieldID>& f) {
  jfieldID i = id(f);
  return i != nullptr ? env->GetLongField(obj, i) : 0;
}
// Silently does nothing while the field ID is still null.
void setLong(JNIEnv* env, jobject obj, const std::atomic<jfieldID>& f, jlong value) {
  if (jfieldID i = id(f); i != nullptr) env->SetLongField(obj, i, value);
}

// Both handles round-trip through jlong fields: QvjField turns a handle into a jlong on store, and
// QvjHandle turns it back on read.
SQLHDBC stmtDbc(JNIEnv* env, jobject obj) { return QvjHandle<SQLHDBC>(getLong(env, obj, g_dbcID)); }
SQLHSTMT stmtHandle(JNIEnv* env, jobject obj) { return QvjHandle<SQLHSTMT>(getLong(env, obj, g_stmtID)); }

// The column number of a first read: its negative asks the ODBC layer to
// read the column again from its start.
SQLUSMALLINT restartColumn(jint column) { return static_cast<SQLUSMALLINT>(-column); }

// A statement option's low 32 bits, read into a zeroed word.
jint getOptionNative(JNIEnv* env, jobject obj, SQLUSMALLINT option, const char* name, void (*print)(int, long)) {
  // The entry trace is printed before the handle is read, so it appears even when the option read
  // then fails.
  if (JDBCTrace != 0) print(kQvPrntEntry, 0);
  // If the driver writes fewer bytes than an SQLULEN, the bytes it leaves untouched stay zero.
  SQLULEN word = 0;
  SQLHSTMT hstmt = stmtHandle(env, obj);
  const SQLRETURN rc = QvjCall([&] { return lmoSQLGetStmtOption(hstmt, option, &word); });
  // On a failed read this returns 0 and skips the exit trace.
  if (!QvCheckResultStmt(env, obj, rc, name)) return 0;
  // Keeps the low 32 bits and reinterprets them as a signed int. A word of 0x100000005 gives 5,
  // and 0xFFFFFFFF gives -1.
  const auto value = static_cast<jint>(static_cast<uint32_t>(word));
  if (JDBCTrace != 0) print(kQvPrntExit, value);
  return value;
}

// A Java int as an option value (negative values stay negative); the trace
// shows `shown`.
void setOptionNative(JNIEnv* env, jobject obj, SQLUSMALLINT option, jint value, const char* name,
                     void (*print)(int, long, long), long shown) {
  // The entry and exit traces both show `shown`, not necessarily the value sent to the driver.
  if (JDBCTrace != 0) print(kQvPrntEntry, 0, shown);
  SQLHSTMT hstmt = stmtHandle(env, obj);
  // The int is widened through SQLLEN first, so the sign extends. 30 stays 30, while -1 becomes an
  // all-ones SQLULEN rather than 4294967295.
  const SQLRETURN rc = QvjCall(
      [&] { return lmoSQLSetStmtOption(hstmt, option, static_cast<SQLULEN>(static_cast<SQLLEN>(value))); });
  if (!QvCheckResultStmt(env, obj, rc, name)) return;
  if (JDBCTrace != 0) print(kQvPrntExit, 0, shown);
}
void setOptionNative(JNIEnv* env, jobject obj, SQLUSMALLINT option, jint value, const char* name,
                     void (*print)(int, long, long)) {
  // The usual case, where the trace shows the same number the option receives.
  setOptionNative(env, obj, option, value, name, print, value);
}

// Every diagnostic record of the object's statement, traced at `level`
// under `name` (none while the object has no statement).
std::vector<QvjDiag> stmtRecords(JNIEnv* env, jobject obj, const char* name, SQLRETURN rc, uint64_t level) {
  // Fills a vector instead of an out record, so the caller can chain the records later, after the
  // handle has been freed.
  std::vector<QvjDiag> records;
  SQLHDBC hdbc = stmtDbc(env, obj);
  SQLHSTMT hstmt = stmtHandle(env, obj);
  // The statement's own records are read only when both the connection and the statement handle
  // are non-null. Otherwise only what QvjReadDiagnostics gets from the connection side is
  // collected.
  QvjReadDiagnostics(env, obj, "QVCLIStmtImpl", name, rc, nullptr, hdbc, hstmt, hdbc != nullptr && hstmt != nullptr,
                     nullptr, level, &records);
  return records;
}

// next and getMoreResults: no data is false, a warning is chained, any
// other failure is thrown with the method's name alone and an empty state;
// what failed (a commit rolled back, the association lost) is chained on
// the statement, record by record, before it is thrown.
jboolean stepResult(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name, const char* traceName,
                    const wchar_t* message) {
  // SQL_SUCCESS means a row (or another result) is now current.
  if (rc == SQL_SUCCESS) return JNI_TRUE;
  // Reaching the end of the rows or results is not an error; it is reported as false.
  if (rc == SQL_NO_DATA) return JNI_FALSE;
  // The row (or the next result) is there: the warning is chained.
  if (rc == SQL_SUCCESS_WITH_INFO) {
    QvCheckWarningStmt(env, obj, rc, name);
    // If chaining the warning left a Java exception pending, false is returned so the caller does
    // not continue as if a row were current.
    return env->ExceptionCheck() ? JNI_FALSE : JNI_TRUE;
  }
  // Level 2 is the same level closeStmt uses for results that did not succeed. The records are
  // chained before the throw, so they sit behind the exception raised next.
  QvjChainRecords(env, obj, stmtRecords(env, obj, traceName, rc, 2));
  // Thrown with the method's wide name, an empty SQL state and 0, not with the driver's first
  // record.
  QvSignalError(env, message, L"", 0);
  return JNI_FALSE;
}

// A numeric column value (0 for NULL); sets _sql_wasnull.
template <class Value, class Shown>
Value getNumber(JNIEnv* env, jobject obj, jint column, SQLSMALLINT cType, const char* name,
                void (*print)(int, Shown, long)) {
  if (JDBCTrace != 0) print(kQvPrntEntry, 0, column);
  // Value-initialised, so a NULL column, for which the driver writes no value, comes back as 0
  // (0.0 for the floating types).
  Value value{};
  SQLLEN indicator = 0;
  SQLHSTMT hstmt = stmtHandle(env, obj);
  const SQLRETURN rc = QvjCall(
      [&] { return lmoSQLGetData(hstmt, restartColumn(column), cType, &value, sizeof value, &indicator); });
  // On failure this returns 0 and leaves _sql_wasnull as it was from the previous read.
  if (!QvCheckResultStmt(env, obj, rc, name)) return 0;
  setLong(env, obj, g_wasNullID, indicator == SQL_NULL_DATA ? 1 : 0);
  if (JDBCTrace != 0) print(kQvPrntExit, value, column);
  return value;
}

// A date, time or timestamp column as an int array; null for NULL.
template <class Struct, int Fields>
jintArray getDateTime(JNIEnv* env, jobject obj, jint column, SQLSMALLINT cType, const char* name,
                      void (*fields)(const Struct&, jint*), void (*print)(int, long, long, const Struct*)) {
  if (JDBCTrace != 0) print(kQvPrntEntry, 0, column, nullptr);
  // Zeroed so that an unwritten struct cannot leak stack contents into a trace.
  Struct value{};
  SQLLEN indicator = 0;
  SQLHSTMT hstmt = stmtHandle(env, obj);
  const SQLRETURN rc = QvjCall(
      [&] { return lmoSQLGetData(hstmt, restartColumn(column), cType, &value, sizeof value, &indicator); });
  if (!QvCheckResultStmt(env, obj, rc, name)) return nullptr;
  // A NULL value returns a null array after the exit trace, without allocating, and raises
  // nothing.
  if (indicator == SQL_NULL_DATA) {
    if (JDBCTrace != 0) print(kQvPrntExit, 0, column, nullptr);
    return nullptr;
  }
  jint out[Fields];
  // `fields` flattens the struct into exactly Fields ints, in the order the Java side expects.
  fields(value, out);
  jintArray array = env->NewIntArray(Fields);
  // If NewIntArray fails, the JNI OutOfMemoryError stays pending and null is returned.
  if (array == nullptr) return nullptr;
  env->SetIntArrayRegion(array, 0, Fields, out);
  if (JDBCTrace != 0) print(kQvPrntExit, 0, column, &value);
  return array;
}

// A ResultSetMetaData number.
jint colNumber(JNIEnv* env, jobject obj, jint column, SQLUSMALLINT field, QvjColRule rule, const char* name,
               void (*print)(int, long, long)) {
  if (JDBCTrace != 0) print(kQvPrntEntry, 0, column);
  SQLLEN number = 0;
  SQLHSTMT hstmt = stmtHandle(env, obj);
  const SQLRETURN rc = QvjCall([&] {
    // The column is cast straight to SQLUSMALLINT with no restart negation. Metadata calls do not
    // read data, so nothing needs rewinding.
    return lmoSQLColAttributes(hstmt, static_cast<SQLUSMALLINT>(column), field, nullptr, 0, nullptr, &number);
  });
  if (!QvCheckResultStmt(env, obj, rc, name)) return 0;
  // The rule chosen on each QVJ_COL_NUMBER line decides how the raw number becomes the Java int or
  // boolean.
  const jint result = QvjColAttributeResult(rule, number);
  if (JDBCTrace != 0) print(kQvPrntExit, result, column);
  return result;
}

// A ResultSetMetaData text.
jstring colText(JNIEnv* env, jobject obj, jint column, SQLUSMALLINT field, const char* name,
                void (*print)(int, long, long, const wchar_t*)) {
  if (JDBCTrace != 0) print(kQvPrntEntry, 0, column, nullptr);
  // Zeroed so the text stays terminated even when the driver writes nothing.
  wchar_t text[kAttributeBytes / sizeof(wchar_t)] = {0};
  SQLSMALLINT length = 0;
  SQLHSTMT hstmt = stmtHandle(env, obj);
  const SQLRETURN rc = QvjCall([&] {
    // The length is given in bytes (kAttributeBytes), matching the byte-sized buffer declared
    // above.
    return lmoSQLColAttributesW(hstmt, static_cast<SQLUSMALLINT>(column), field, text, kAttributeBytes, &length,
                                nullptr);
  });
  if (!QvCheckResultStmt(env, obj, rc, name)) return nullptr;
  // Forces a terminator into the last element, so truncated text still ends inside the buffer
  // before NewStringFromWstr reads it.
  text[kAttributeBytes / sizeof(wchar_t) - 1] = L'\0';
  jstring result = NewStringFromWstr(env, text);
  // The exit trace is printed only when the Java string was actually created.
  if (result != nullptr && JDBCTrace != 0) print(kQvPrntExit, 0, column, text);
  return result;
}

// Accepts null, so cleanup paths can pass references that were never created.
void deleteLocal(JNIEnv* env, jobject ref) {
  if (ref != nullptr) env->DeleteLocalRef(ref);
}

}  // namespace

// Exported accessors that let other files read and write this object's fields without needing the
// cached IDs.
SQLHDBC QvjStmtDbc(JNIEnv* env, jobject stmt) { return stmtDbc(env, stmt); }
SQLHSTMT QvjStmtHandle(JNIEnv* env, jobject stmt) { return stmtHandle(env, stmt); }
// Stores the handle in its jlong form through QvjField, the inverse of the QvjHandle read in
// stmtHandle.
void QvjSetStmtHandle(JNIEnv* env, jobject stmt, SQLHSTMT hstmt) { setLong(env, stmt, g_stmtID, QvjField(hstmt)); }
jlong QvjStmtNumParams(JNIEnv* env, jobject stmt) { return getLong(env, stmt, g_numParamsID); }
void QvjSetStmtNumParams(JNIEnv* env, jobject stmt, jlong count) { setLong(env, stmt, g_numParamsID, count); }
jlong QvjStmtParamArray(JNIEnv* env, jobject stmt) { return getLong(env, stmt, g_paramDataArrayID); }
void QvjSetStmtParamArray(JNIEnv* env, jobject stmt, jlong address) {
  setLong(env, stmt, g_paramDataArrayID, address);
}
void QvjSetParamWasNull(JNIEnv* env, jobject stmt, jlong value) { setLong(env, stmt, g_wasParamNullID, value); }

// `parent` stays null if the field ID was never cached. CondStartLocalTran's answer decides
// whether Execute goes on.
bool QvjStmtStartLocalTran(JNIEnv* env, jobject stmt) {
  jobject parent = nullptr;
  if (jfieldID i = id(g_parentCliID); i != nullptr) parent = env->GetObjectField(stmt, i);
  const bool go = CondStartLocalTran(env, stmt, parent);
  // The local reference from GetObjectField is released before returning, so repeated calls do not
  // pile up local references in one native frame.
  deleteLocal(env, parent);
  return go;
}

// Called by the generic check helpers as the statement's diagnostic logger.
void logErrorMsgStmt(JNIEnv* env, jobject obj, const char* name, SQLRETURN rc, QvjDiag* out, uint64_t level) {
  SQLHDBC hdbc = nullptr;
  SQLHSTMT hstmt = nullptr;
  // With a null env neither handle can be read. Both stay null, and the statement flag below is
  // false.
  if (env != nullptr) {
    hdbc = stmtDbc(env, obj);
    hstmt = stmtHandle(env, obj);
  }
  // Statement-level records are requested only when both handles are present; out and level pass
  // through unchanged.
  QvjReadDiagnostics(env, obj, "QVCLIStmtImpl", name, rc, nullptr, hdbc, hstmt, hdbc != nullptr && hstmt != nullptr,
                     out, level);
}

namespace {

// The diagnostics of the object's connection: where a statement that could
// not be allocated left them.
void logErrorMsgStmtDbc(JNIEnv* env, jobject obj, const char* name, SQLRETURN rc, QvjDiag* out, uint64_t level) {
  // No statement handle is passed, because this runs only after an allocation that produced none.
  // Records are read from the connection whenever it exists.
  SQLHDBC hdbc = env != nullptr ? stmtDbc(env, obj) : nullptr;
  QvjReadDiagnostics(env, obj, "QVCLIStmtImpl", name, rc, nullptr, hdbc, nullptr, hdbc != nullptr, out, level);
}

}  // namespace

// *out is cleared first, so a failed allocation hands back null. The field is written only when
// QvjSucceeded accepts rc, so a failure leaves it as it was.
bool QvjAllocStmt(JNIEnv* env, jobject obj, const char* name, SQLHSTMT* out, SQLRETURN* rc) {
  SQLHDBC hdbc = stmtDbc(env, obj);
  *out = nullptr;
  *rc = QvjCall([&] { return lmoSQLAllocStmt(hdbc, out); });
  if (QvjSucceeded(*rc)) setLong(env, obj, g_stmtID, QvjField(*out));
  // Checked with the connection logger, since a failed allocation leaves its diagnostics on the
  // connection and not on a statement.
  return QvjCheck(env, obj, *rc, name, logErrorMsgStmtDbc);
}

// Raises for rc unconditionally through QvjRaise; used where the caller has already decided rc is
// an error.
void QvCheckErrorStmt(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name) {
  QvjRaise(env, obj, rc, name, logErrorMsgStmt);
}

// Chains rc as a warning through QvjWarn, with the statement's records.
void QvCheckWarningStmt(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name) {
  QvjWarn(env, obj, rc, name, logErrorMsgStmt);
}

// The common gate: true means the caller may go on, false means stop and return its default.
bool QvCheckResultStmt(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name) {
  return QvjCheck(env, obj, rc, name, logErrorMsgStmt);
}

// ---- Statement natives ----

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_initStaticVarsCLISTMT(JNIEnv* env, jclass cls) {
  // Runs once when the Java class initialises, in kStmtFields order.
  for (const FieldSpec& f : kStmtFields) {
    jfieldID i = env->GetFieldID(cls, f.name, f.signature);
    // FatalError does not return. A missing field aborts the VM before a null ID could be stored.
    if (i == nullptr) env->FatalError(f.missing);
    // Each release store is paired with the acquire load in id().
    f.id->store(i, std::memory_order_release);
  }
}

// Returns the raw SQLRETURN of the allocation, so SQL_SUCCESS_WITH_INFO reaches Java as its own
// value.
QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_createStmt(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jint{0}, [&]() -> jint {
    if (JDBCTrace != 0) QVPrntcreateStmt(kQvPrntEntry, 0);
    // An existing statement is dropped without checking the result. The field is zeroed at once,
    // so a failed allocation below cannot leave a stale handle.
    if (SQLHSTMT old = stmtHandle(env, obj); old != nullptr) {
      QvjCall([&] { return lmoSQLFreeStmt(old, SQL_DROP); });
      setLong(env, obj, g_stmtID, 0);
    }
    SQLHSTMT hstmt = nullptr;
    SQLRETURN rc = SQL_SUCCESS;
    // When the check rejects the call, this returns rc if the allocation itself succeeded,
    // otherwise 0.
    if (!QvjAllocStmt(env, obj, "createStmt", &hstmt, &rc)) return QvjSucceeded(rc) ? rc : 0;
    if (JDBCTrace != 0) QVPrntcreateStmt(kQvPrntExit, 0);
    return rc;
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_closeStmt(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] {
    if (JDBCTrace != 0) QVPrntcloseStmt(kQvPrntEntry, 0);
    SQLHSTMT hstmt = stmtHandle(env, obj);
    SQLRETURN closed = SQL_SUCCESS;
    SQLRETURN dropped = SQL_SUCCESS;
    // What the close and the drop said: the close's records are the
    // statement's, which the drop takes with it; the drop leaves its own on
    // the connection.
    std::vector<QvjDiag> closeRecords;
    std::vector<QvjDiag> dropRecords;
    // With no statement, both results stay SQL_SUCCESS and only the parameter release below runs.
    if (hstmt != nullptr) {
      // SQL_CLOSE comes first, and its records are read before SQL_DROP frees the statement that
      // holds them.
      closed = QvjCall([&] { return lmoSQLFreeStmt(hstmt, SQL_CLOSE); });
      if (closed != SQL_SUCCESS)
        closeRecords = stmtRecords(env, obj, "closeStmt SQL_CLOSE", closed, QvjSucceeded(closed) ? 64 : 2);
      dropped = QvjCall([&] { return lmoSQLFreeStmt(hstmt, SQL_DROP); });
      // Zeroed whether or not the drop succeeded, so no later native reuses the freed handle.
      setLong(env, obj, g_stmtID, 0);
      // The drop's records are read from the connection only when no Java exception is already
      // pending.
      if (dropped != SQL_SUCCESS && !env->ExceptionCheck()) {
        SQLHDBC hdbc = stmtDbc(env, obj);
        QvjReadDiagnostics(env, obj, "QVCLIStmtImpl", "closeStmt SQL_DROP", dropped, nullptr, hdbc, nullptr,
                           hdbc != nullptr, nullptr, QvjSucceeded(dropped) ? 64 : 2, &dropRecords);
      }
    }
    // With the statement gone nothing binds the parameter records, and no
    // later native would free them (clearParameters needs a statement).
    QvjReleaseParams(env, obj);
    if (hstmt != nullptr) {
      // Each result as the statement's error path gives it (the handle is
      // gone: the method's name, an empty state), after its records.
      if (closed != SQL_SUCCESS) QvjChainRecords(env, obj, closeRecords);
      // The close is reported first. If it throws, the drop's result is neither chained nor
      // checked.
      if (!QvCheckResultStmt(env, obj, closed, "closeStmt SQL_CLOSE")) return;
      if (dropped != SQL_SUCCESS) QvjChainRecords(env, obj, dropRecords);
      if (!QvCheckResultStmt(env, obj, dropped, "closeStmt SQL_DROP")) return;
    }
    if (JDBCTrace != 0) QVPrntcloseStmt(kQvPrntExit, 0);
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_closeResultSet(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] {
    if (JDBCTrace != 0) QVPrntcloseResultSet(kQvPrntEntry, 0);
    SQLHSTMT hstmt = stmtHandle(env, obj);
    // SQL_CLOSE only ends the cursor; the handle stays allocated for the next execution. Errors
    // are reported under the name closeStmt.
    if (hstmt != nullptr &&
        !QvCheckResultStmt(env, obj, QvjCall([&] { return lmoSQLFreeStmt(hstmt, SQL_CLOSE); }), "closeStmt"))
      return;
    if (JDBCTrace != 0) QVPrntcloseResultSet(kQvPrntExit, 0);
  });
}

QV_EXPORT jboolean JNICALL Java_jdbc_sql_cli_qvclistmt_Execute__Ljava_lang_String_2(JNIEnv* env, jobject obj,
                                                                                  jstring jsql) {
  return QvjGuard(env, jboolean{JNI_FALSE}, [&]() -> jboolean {
    constexpr const char* kName = "Execute";
    if (JDBCTrace != 0) QVPrntExecute(kQvPrntEntry, 0, nullptr);
    // A null text goes through the statement's error path as SQL_ERROR, before any handle is
    // touched.
    if (jsql == nullptr) {
      QvCheckErrorStmt(env, obj, SQL_ERROR, kName);
      return JNI_FALSE;
    }
    // Any length: the ODBC layer takes the text whole.
    QvjWholeString sql;
    // On failure, take has already reported the problem under the method name and "SQL text".
    if (!sql.take(env, jsql, kName, "SQL text")) return JNI_FALSE;
    if (JDBCTrace != 0) QVPrntExecute(kQvPrntStrings, 0, sql.get());

    SQLHSTMT hstmt = stmtHandle(env, obj);
    // An existing statement has its open cursor closed first so a new text can run on it.
    // Otherwise a statement is allocated, which also stores its handle in the field.
    if (hstmt != nullptr) {
      if (!QvCheckResultStmt(env, obj, QvjCall([&] { return lmoSQLFreeStmt(hstmt, SQL_CLOSE); }), kName))
        return JNI_FALSE;
    } else {
      SQLRETURN rc = SQL_SUCCESS;
      if (!QvjAllocStmt(env, obj, kName, &hstmt, &rc)) return JNI_FALSE;
    }
    // The parent's local transaction is started, if CondStartLocalTran calls for one, before any
    // SQL runs.
    if (!QvjStmtStartLocalTran(env, obj)) return JNI_FALSE;
    // Parameters bound by an earlier prepared execution on this statement
    // point into records that may be gone: a direct text runs without them.
    SQLRETURN rc = QvjCall([&] { return lmoSQLFreeStmt(hstmt, SQL_RESET_PARAMS); });
    if (!QvCheckResultStmt(env, obj, rc, kName)) return JNI_FALSE;
    // QvjExecuted sees both the handle and the raw result before the check below.
    rc = QvjExecuted(hstmt, QvjCall([&] { return lmoSQLExecDirectW(hstmt, sql.get(), SQL_NTS); }));
    if (JDBCTrace != 0) TR_TRACE(kSrc, htrJDBC, 256, "after SQLExecDirect");
    if (!QvCheckResultStmt(env, obj, rc, kName)) return JNI_FALSE;
    SQLSMALLINT count = 0;
    // The column count decides the JDBC result. For example, a SELECT with 2 columns gives true,
    // and an UPDATE with 0 columns gives false, after which the caller reads the update count.
    rc = QvjCall([&] { return lmoSQLNumResultCols(hstmt, &count); });
    if (!QvCheckResultStmt(env, obj, rc, kName)) return JNI_FALSE;
    const jboolean result = count > 0 ? JNI_TRUE : JNI_FALSE;
    if (JDBCTrace != 0) QVPrntExecute(kQvPrntExit, result, sql.get());
    return result;
  });
}

namespace {

// Shared by getRowCount and getUpdateCount; they differ only in name and trace.
jint rowCount(JNIEnv* env, jobject obj, const char* name, void (*print)(int, long)) {
  if (JDBCTrace != 0) print(kQvPrntEntry, 0);
  SQLLEN rows = 0;
  SQLHSTMT hstmt = stmtHandle(env, obj);
  if (!QvCheckResultStmt(env, obj, QvjCall([&] { return lmoSQLRowCount(hstmt, &rows); }), name)) return 0;
  // SQLLEN is narrowed to jint; -1, for a count that is not available, stays -1.
  const jint result = static_cast<jint>(rows);
  if (JDBCTrace != 0) print(kQvPrntExit, result);
  return result;
}

}  // namespace

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getRowCount(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jint{0}, [&] { return rowCount(env, obj, "getRowCount", QVPrntgetRowCount); });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getUpdateCount(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jint{0}, [&] { return rowCount(env, obj, "getUpdateCount", QVPrntgetUpdateCount); });
}

QV_EXPORT jboolean JNICALL Java_jdbc_sql_cli_qvclistmt_getMoreResults(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jboolean{JNI_FALSE}, [&]() -> jboolean {
    if (JDBCTrace != 0) QVPrntgetMoreResults(kQvPrntEntry, 0);
    SQLHSTMT hstmt = stmtHandle(env, obj);
    const SQLRETURN rc = QvjCall([&] { return lmoSQLMoreResults(hstmt); });
    // stepResult turns SQL_NO_DATA into false (no more results) and throws on failure.
    const jboolean result = stepResult(env, obj, rc, "getMoreResults", " getMoreResults fails", L"getMoreResults");
    // No exit trace is printed while an exception is pending.
    if (!env->ExceptionCheck() && JDBCTrace != 0) QVPrntgetMoreResults(kQvPrntExit, result);
    return result;
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_cancel(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] {
    if (JDBCTrace != 0) QVPrntcancel(kQvPrntEntry, 0);
    SQLHSTMT hstmt = stmtHandle(env, obj);
    // Only the handle is passed; the trace and check run in the calling thread.
    if (!QvCheckResultStmt(env, obj, QvjCall([&] { return lmoSQLCancel(hstmt); }), "cancel")) return;
    if (JDBCTrace != 0) QVPrntcancel(kQvPrntExit, 0);
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setCursorName(JNIEnv* env, jobject obj, jstring jname) {
  QvjGuardVoid(env, [&] {
    constexpr const char* kName = "setCursorName";
    if (JDBCTrace != 0) QVPrntsetCursorName(kQvPrntEntry, 0, nullptr);
    // A null name throws IllegalArgumentException directly, not through the ODBC error path.
    if (jname == nullptr) {
      jclass cls = env->FindClass("java/lang/IllegalArgumentException");
      // FatalError does not return, so ThrowNew never receives a null class.
      if (cls == nullptr) env->FatalError("Unable to find 'java/lang/IllegalArgumentException'");
      env->ThrowNew(cls, "name must be specified");
      deleteLocal(env, cls);
      return;
    }
    // 128 characters plus one for the terminator. QvjTakeString is given kCursorNameChars as the
    // limit.
    wchar_t name[kCursorNameChars + 1];
    if (!QvjTakeString(env, jname, name, kCursorNameChars, kName, "cursor name")) return;
    if (JDBCTrace != 0) QVPrntsetCursorName(kQvPrntStrings, 0, name);
    SQLHSTMT hstmt = stmtHandle(env, obj);
    if (!QvCheckResultStmt(env, obj, QvjCall([&] { return lmoSQLSetCursorNameW(hstmt, name, SQL_NTS); }), kName))
      return;
    if (JDBCTrace != 0) QVPrntsetCursorName(kQvPrntExit, 0, name);
  });
}

QV_EXPORT jstring JNICALL Java_jdbc_sql_cli_qvclistmt_getCursorName(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jstring{nullptr}, [&]() -> jstring {
    if (JDBCTrace != 0) QVPrntgetCursorName(kQvPrntEntry, 0, nullptr);
    // 129 zeroed elements; the same constant is given as the buffer length.
    wchar_t name[kCursorNameRead] = {0};
    SQLSMALLINT length = 0;
    SQLHSTMT hstmt = stmtHandle(env, obj);
    const SQLRETURN rc = QvjCall([&] { return lmoSQLGetCursorNameW(hstmt, name, kCursorNameRead, &length); });
    if (!QvCheckResultStmt(env, obj, rc, "getCursorName")) return nullptr;
    // A terminator is forced into the last element, so even a full buffer ends before
    // NewStringFromWstr reads it.
    name[kCursorNameRead - 1] = L'\0';
    jstring result = NewStringFromWstr(env, name);
    if (result != nullptr && JDBCTrace != 0) QVPrntgetCursorName(kQvPrntExit, 0, name);
    return result;
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getMaxFieldSize(JNIEnv* env, jobject obj) {
  // Each get/set pair below goes through the two option helpers, with a constant from the list
  // above.
  return QvjGuard(env, jint{0}, [&] { return getOptionNative(env, obj, kOptMaxLength, "getMaxFieldSize", QVPrntgetMaxFieldSize); });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setMaxFieldSize(JNIEnv* env, jobject obj, jint max) {
  QvjGuardVoid(env, [&] { setOptionNative(env, obj, kOptMaxLength, max, "setMaxFieldSize", QVPrntsetMaxFieldSize); });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getMaxRows(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jint{0}, [&] { return getOptionNative(env, obj, kOptMaxRows, "getMaxRows", QVPrntgetMaxRows); });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setMaxRows(JNIEnv* env, jobject obj, jint max) {
  QvjGuardVoid(env, [&] { setOptionNative(env, obj, kOptMaxRows, max, "setMaxRows", QVPrntsetMaxRows); });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getQueryTimeout(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jint{0},
                  [&] { return getOptionNative(env, obj, kOptQueryTimeout, "getQueryTimeout", QVPrntgetQueryTimeout); });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setQueryTimeout(JNIEnv* env, jobject obj, jint x) {
  QvjGuardVoid(env,
               [&] { setOptionNative(env, obj, kOptQueryTimeout, x, "setQueryTimeout", QVPrntsetQueryTimeout); });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setEscapeProcessing(JNIEnv* env, jobject obj, jboolean enable) {
  // SQL_NOSCAN is the inverse of escape processing; the trace shows the flag.
  QvjGuardVoid(env, [&] {
    // Enabling escape processing sends 0 and disabling sends 1, while the trace shows 1 for
    // enabled and 0 for disabled.
    setOptionNative(env, obj, kOptNoScan, enable != JNI_FALSE ? 0 : 1, "setEscapeProcessing", QVPrntsetEscapeProcessing,
                    enable != JNI_FALSE ? 1 : 0);
  });
}

// Returns the QvFetchSize global without touching the statement.
QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getFetchSize(JNIEnv* /*env*/, jobject /*obj*/) {
  return QvFetchSize;
}

// ---- Result-set natives ----

QV_EXPORT jboolean JNICALL Java_jdbc_sql_cli_qvclistmt_next(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jboolean{JNI_FALSE}, [&]() -> jboolean {
    if (JDBCTrace != 0) QVPrntnext(kQvPrntEntry, 0);
    SQLHSTMT hstmt = stmtHandle(env, obj);
    // next shares stepResult with getMoreResults: SQL_NO_DATA gives false, and a failure is thrown
    // with the name "next".
    const SQLRETURN rc = QvjCall([&] { return lmoSQLFetch(hstmt); });
    const jboolean result = stepResult(env, obj, rc, "next", " next fails", L"next");
    if (!env->ExceptionCheck() && JDBCTrace != 0) QVPrntnext(kQvPrntExit, result);
    return result;
  });
}

QV_EXPORT jstring JNICALL Java_jdbc_sql_cli_qvclistmt_getString(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jstring{nullptr}, [&]() -> jstring {
    constexpr const char* kName = "getString";
    if (JDBCTrace != 0) QVPrntgetString(kQvPrntEntry, 0, column, nullptr);
    // The value is read piece by piece into this fixed buffer and built up as a Java string.
    wchar_t piece[kQvjStringPieceChars];
    piece[0] = L'\0';
    SQLHSTMT hstmt = stmtHandle(env, obj);
    // The first read restarts the column; column 2, for example, is sent as 65534.
    SQLUSMALLINT target = restartColumn(column);
    jstring result = nullptr;
    SQLRETURN rc = SQL_SUCCESS;
    do {
      SQLLEN indicator = 0;
      rc = QvjCall([&] { return lmoSQLGetData(hstmt, target, SQL_C_WCHAR, piece, kQvjStringPieceBytes, &indicator); });
      // Later reads use the plain column number, so the driver continues where the previous piece
      // ended.
      target = static_cast<SQLUSMALLINT>(column);
      // 1 means that more of the value follows: no warning for it.
      if (!QvjSucceeded(rc)) {
        // The partial string is released before raising, so nothing half-built escapes.
        deleteLocal(env, result);
        QvCheckErrorStmt(env, obj, rc, kName);
        return nullptr;
      }
      // A zero-length value is an empty string. If pieces came before, they are kept as they are.
      if (indicator == 0) {
        if (result == nullptr) result = env->NewStringUTF("");
        break;
      }
      // For NULL, `continue` jumps to the loop test. Since rc is then SQL_SUCCESS, the loop ends
      // with result null, which Java sees as a NULL.
      if (indicator == SQL_NULL_DATA) continue;
      // Guarantees a terminator in the last element even when the driver filled the buffer.
      piece[kQvjStringPieceChars - 1] = L'\0';
      // The piece by its length: a Java string may hold U+0000.
      jstring chunk = QvjNewStringOfChars(env, piece, QvjWidePieceChars(indicator, kQvjStringPieceChars, piece));
      if (chunk == nullptr) {
        deleteLocal(env, result);
        return nullptr;
      }
      if (result == nullptr) {
        result = chunk;
        continue;
      }
      // Each join makes a new string, and both inputs are freed, so local references stay bounded
      // however many pieces arrive.
      jstring joined = QvConcatJstr(env, result, chunk);
      deleteLocal(env, chunk);
      deleteLocal(env, result);
      result = joined;
      if (result == nullptr) return nullptr;
    } while (rc == SQL_SUCCESS_WITH_INFO);
    // The trace shows only the last piece read, not the whole string.
    if (JDBCTrace != 0) QVPrntgetString(kQvPrntExit, 0, column, result != nullptr ? piece : nullptr);
    return result;
  });
}

QV_EXPORT jbyteArray JNICALL Java_jdbc_sql_cli_qvclistmt_getBytes(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jbyteArray{nullptr}, [&]() -> jbyteArray {
    constexpr const char* kName = "getBytes";
    if (JDBCTrace != 0) QVPrntgetBytes(kQvPrntEntry, 0, column);
    SQLHSTMT hstmt = stmtHandle(env, obj);
    wchar_t name[kCursorNameRead] = {0};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    // The column is described first, only to check its SQL type before any data is read.
    SQLRETURN rc = QvjCall([&] {
      return lmoSQLDescribeColW(hstmt, static_cast<SQLUSMALLINT>(column), name, kCursorNameRead, &nameLength, &type,
                                &size, &digits, &nullable);
    });
    if (!QvCheckResultStmt(env, obj, rc, kName)) return nullptr;
    // Only the three binary types are accepted. Any other type throws with state 22000 before any
    // data is read.
    if (type != SQL_LONGVARBINARY && type != SQL_VARBINARY && type != SQL_BINARY) {
      QvSignalError(env, L"Unsupported format for getBytes", L"22000", 0);
      return nullptr;
    }
    unsigned char piece[kQvjBytesPieceBytes];
    SQLUSMALLINT target = restartColumn(column);
    jbyteArray result = nullptr;
    jsize offset = 0;
    do {
      SQLLEN indicator = 0;
      rc = QvjCall(
          [&] { return lmoSQLGetData(hstmt, target, SQL_C_BINARY, piece, kQvjBytesPieceBytes, &indicator); });
      target = static_cast<SQLUSMALLINT>(column);
      if (!QvjSucceeded(rc)) {
        deleteLocal(env, result);
        QvCheckErrorStmt(env, obj, rc, kName);
        return nullptr;
      }
      // The first non-NULL piece's indicator gives the total length, and the whole array is
      // allocated once. A NULL value never allocates, so null is returned.
      if (result == nullptr && indicator >= 0) {
        // The first piece tells the whole length; an empty value is an
        // empty array, not a NULL.
        const jsize length = QvjBytesLength(indicator);
        // A negative length from QvjBytesLength is raised as S1001, a memory allocation failure.
        if (length < 0) {
          QvjThrowOwn(env, "S1001", "Memory allocation failure");
          return nullptr;
        }
        result = env->NewByteArray(length);
        if (result == nullptr) return nullptr;
      }
      // QvjPieceBytes limits the copy to what the piece holds and what is left of the array from
      // offset.
      const jsize n = result != nullptr ? QvjPieceBytes(indicator, kQvjBytesPieceBytes,
                                                        env->GetArrayLength(result), offset)
                                        : 0;
      if (n > 0) {
        env->SetByteArrayRegion(result, offset, n, reinterpret_cast<const jbyte*>(piece));
        offset += n;
      }
    } while (rc == SQL_SUCCESS_WITH_INFO);
    // The exit trace shows the number of bytes copied.
    if (JDBCTrace != 0) QVPrntgetBytes(kQvPrntExit, offset, column);
    return result;
  });
}

// SQL_C_LONG is read into SQLINTEGER. Like the other numeric getters, a NULL value returns 0 and
// sets _sql_wasnull.
QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getInt(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jint{0},
                  [&] { return getNumber<SQLINTEGER>(env, obj, column, SQL_C_LONG, "getInt", QVPrntgetInt); });
}

QV_EXPORT jshort JNICALL Java_jdbc_sql_cli_qvclistmt_getShort(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jshort{0},
                  [&] { return getNumber<SQLSMALLINT>(env, obj, column, SQL_C_SHORT, "getShort", QVPrntgetShort); });
}

QV_EXPORT jfloat JNICALL Java_jdbc_sql_cli_qvclistmt_getFloat(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jfloat{0},
                  [&] { return getNumber<SQLREAL>(env, obj, column, SQL_C_FLOAT, "getFloat", QVPrntgetFloat); });
}

QV_EXPORT jdouble JNICALL Java_jdbc_sql_cli_qvclistmt_getDouble(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jdouble{0},
                  [&] { return getNumber<SQLDOUBLE>(env, obj, column, SQL_C_DOUBLE, "getDouble", QVPrntgetDouble); });
}

// The field count comes from kQvjDateFields; QvjDateFields flattens the struct to that many ints.
QV_EXPORT jintArray JNICALL Java_jdbc_sql_cli_qvclistmt_getDate(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jintArray{nullptr}, [&] {
    return getDateTime<DATE_STRUCT, kQvjDateFields>(env, obj, column, SQL_C_DATE, "getDate", QvjDateFields,
                                                    QVPrntgetDate);
  });
}

QV_EXPORT jintArray JNICALL Java_jdbc_sql_cli_qvclistmt_getTime(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jintArray{nullptr}, [&] {
    return getDateTime<TIME_STRUCT, kQvjTimeFields>(env, obj, column, SQL_C_TIME, "getTime", QvjTimeFields,
                                                    QVPrntgetTime);
  });
}

QV_EXPORT jintArray JNICALL Java_jdbc_sql_cli_qvclistmt_getTimestamp(JNIEnv* env, jobject obj, jint column) {
  return QvjGuard(env, jintArray{nullptr}, [&] {
    return getDateTime<TIMESTAMP_STRUCT, kQvjTimestampFields>(env, obj, column, SQL_C_TIMESTAMP, "getTimestamp",
                                                              QvjTimestampFields, QVPrntgetTimestamp);
  });
}

// ---- ResultSetMetaData natives ----

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getColumnCount(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jint{0}, [&]() -> jint {
    if (JDBCTrace != 0) QVPrntgetColumnCount(kQvPrntEntry, 0);
    SQLSMALLINT count = 0;
    SQLHSTMT hstmt = stmtHandle(env, obj);
    // Reports how many columns the current result has; a statement with no result set gives 0.
    if (!QvCheckResultStmt(env, obj, QvjCall([&] { return lmoSQLNumResultCols(hstmt, &count); }),
                           "getColumnCount"))
      return 0;
    if (JDBCTrace != 0) QVPrntgetColumnCount(kQvPrntExit, count);
    return count;
  });
}

// Generates one native per line. #method gives both the error name and the matching QVPrnt trace
// function, and the rule is named in QvjColRule.
#define QVJ_COL_NUMBER(method, jtype, field, rule)                                                             \
  QV_EXPORT jtype JNICALL Java_jdbc_sql_cli_qvclistmt_##method(JNIEnv* env, jobject obj, jint column) {         \
    return QvjGuard(env, jtype{0}, [&] {                                                                       \
      return static_cast<jtype>(colNumber(env, obj, column, field, QvjColRule::rule, #method, QVPrnt##method)); \
    });                                                                                                        \
  }

// isColReadOnly, isWritable and isDefinitelyWritable all read SQL_COLUMN_UPDATABLE and differ only
// in the rule applied to it. The jint getters use Value, which keeps the number.
QVJ_COL_NUMBER(isAutoIncrement, jboolean, SQL_COLUMN_AUTO_INCREMENT, LowByte)
QVJ_COL_NUMBER(isCaseSensitive, jboolean, SQL_COLUMN_CASE_SENSITIVE, LowByte)
QVJ_COL_NUMBER(isSearchable, jboolean, SQL_COLUMN_SEARCHABLE, NotThree)
QVJ_COL_NUMBER(isCurrency, jboolean, SQL_COLUMN_MONEY, LowByte)
QVJ_COL_NUMBER(isNullable, jboolean, SQL_COLUMN_NULLABLE, NotZero)
QVJ_COL_NUMBER(isSigned, jboolean, SQL_COLUMN_UNSIGNED, IsZero)
QVJ_COL_NUMBER(getColumnDisplaySize, jint, SQL_COLUMN_DISPLAY_SIZE, Value)
QVJ_COL_NUMBER(getPrecision, jint, SQL_COLUMN_PRECISION, Value)
QVJ_COL_NUMBER(getScale, jint, SQL_COLUMN_SCALE, Value)
QVJ_COL_NUMBER(isColReadOnly, jboolean, SQL_COLUMN_UPDATABLE, IsZero)
QVJ_COL_NUMBER(isWritable, jboolean, SQL_COLUMN_UPDATABLE, IsTwo)
QVJ_COL_NUMBER(isDefinitelyWritable, jboolean, SQL_COLUMN_UPDATABLE, IsOne)

#undef QVJ_COL_NUMBER

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getColumnType(JNIEnv* env, jobject obj, jint column) {
  // The raw ODBC type is read and then mapped, instead of going through colNumber.
  return QvjGuard(env, jint{0}, [&]() -> jint {
    if (JDBCTrace != 0) QVPrntgetColumnType(kQvPrntEntry, 0, column);
    SQLLEN number = 0;
    SQLHSTMT hstmt = stmtHandle(env, obj);
    const SQLRETURN rc = QvjCall([&] {
      return lmoSQLColAttributes(hstmt, static_cast<SQLUSMALLINT>(column), SQL_COLUMN_TYPE, nullptr, 0, nullptr,
                                 &number);
    });
    if (!QvCheckResultStmt(env, obj, rc, "getColumnType")) return 0;
    // The number is narrowed to int32_t, and MapSqlTypeToJdbc turns the ODBC type into the JDBC
    // type code.
    const jint result = MapSqlTypeToJdbc(static_cast<int32_t>(number));
    if (JDBCTrace != 0) QVPrntgetColumnType(kQvPrntExit, result, column);
    return result;
  });
}

// Each generated native returns a Java string built by colText, or null after a failed check.
#define QVJ_COL_TEXT(method, field)                                                                     \
  QV_EXPORT jstring JNICALL Java_jdbc_sql_cli_qvclistmt_##method(JNIEnv* env, jobject obj, jint column) { \
    return QvjGuard(env, jstring{nullptr},                                                               \
                    [&] { return colText(env, obj, column, field, #method, QVPrnt##method); });          \
  }

// Each line pairs a ResultSetMetaData text method with the SQLColAttributes field it reads,
// through the W variant.
QVJ_COL_TEXT(getColumnLabel, SQL_COLUMN_LABEL)
QVJ_COL_TEXT(getColumnName, SQL_COLUMN_NAME)
QVJ_COL_TEXT(getSchemaName, SQL_COLUMN_OWNER_NAME)
QVJ_COL_TEXT(getTableName, SQL_COLUMN_TABLE_NAME)
QVJ_COL_TEXT(getCatalogName, SQL_COLUMN_QUALIFIER_NAME)
QVJ_COL_TEXT(getColumnTypeName, SQL_COLUMN_TYPE_NAME)

#undef QVJ_COL_TEXT
