// The natives of jdbc.sql.cli.qvcli: environment, connection, connect
// options, transactions and the bridge's configuration.
#include "src/jdbc/QVCLIImpl.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "src/jdbc/qvnatives.h"
#include "src/jdbc/qvprint.h"
#include "src/odbc/connstr.h"
#include "src/odbc/lmoinit.h"
#include "src/runtime/gutrace.h"
#include "src/runtime/inifile.h"
#include "src/runtime/qvinfo.h"

namespace {

// Field IDs of qvcli, filled by its static initialiser (initStaticVarsCLI).
std::atomic<jfieldID> g_dbcID{nullptr};
// Each ID is stored with release order by initStaticVarsCLI and loaded with acquire order by id(),
// so a thread that sees a non-null ID also sees it fully set. Until then the accessors below treat
// the field as absent.
std::atomic<jfieldID> g_envID{nullptr};
std::atomic<jfieldID> g_badConnectionID{nullptr};
std::atomic<jfieldID> g_inXATransactionID{nullptr};
std::atomic<jfieldID> g_transactionLevelID{nullptr};
std::atomic<jfieldID> g_systemStmtID{nullptr};

// Source tag passed to TR_TRACE for the local-transaction messages of CondStartLocalTran and
// transact.
constexpr const char* kSrc = "src/QVCLIImpl";

// Limits of the string arguments, in characters.
constexpr size_t kUserChars = 512;
constexpr size_t kPasswordChars = 512;
constexpr size_t kDsnChars = 32;
// The connection string goes into a heap QvjWideBuffer of this many characters plus one for the
// terminator. The other limits size fixed wchar_t stack arrays, each one longer than its limit.
constexpr size_t kConnectStrChars = 16384;
constexpr size_t kCatalogChars = 128;
// What SQLGetConnectOptionW can give for the current qualifier.
constexpr size_t kCatalogReadChars = 257;

// Connection options.
constexpr SQLUSMALLINT kOptQueryTimeout = 0;
constexpr SQLUSMALLINT kOptAccessMode = 101;
constexpr SQLUSMALLINT kOptAutocommit = 102;
constexpr SQLUSMALLINT kOptLoginTimeout = 103;
constexpr SQLUSMALLINT kOptTrace = 104;
constexpr SQLUSMALLINT kOptTxnIsolation = 108;
// Unlike the scalar options, this one carries a pointer to a wide string, so setCatalog and
// getCatalog use the W entry points rather than setOption and getOption.
constexpr SQLUSMALLINT kOptCurrentQualifier = 109;


// Describes one Java field of qvcli: where its cached ID goes, the JNI name and type signature to
// look up, and the message FatalError reports when the lookup fails.
struct FieldSpec {
  std::atomic<jfieldID>* id;
  const char* name;
  const char* signature;
  const char* missing;
};
constexpr FieldSpec kCliFields[] = {
    {&g_dbcID, "_sql_hdbc", "J", "Undefined Field '_sql_hdbc' "},
    {&g_envID, "_sql_henv", "J", "Undefined Field '_sql_henv' "},
    {&g_badConnectionID, "_badConnection", "Z", "Undefined Field '_badConnection' "},
    {&g_inXATransactionID, "_inXATransaction", "Z", "Undefined Field '_inXATransaction' "},
    {&g_transactionLevelID, "_transactionLevel", "I", "Undefined Field '_transactionLevel' "},
    {&g_systemStmtID, "_systemStmt", "Ljdbc/sql/cli/qvclistmt;", "Undefined Field '_systemStmt' "},
};

// Acquire load paired with the release store in initStaticVarsCLI; null means the class has not
// been initialised yet.
jfieldID id(const std::atomic<jfieldID>& cache) { return cache.load(std::memory_order_acquire); }

// Does nothing while the ID is unknown, so natives called before initialisation neither write nor
// dereference a null ID.
void setLong(JNIEnv* env, jobject obj, const std::atomic<jfieldID>& f, jlong value) {
  if (jfieldID i = id(f); i != nullptr) env->SetLongField(obj, i, value);
}
// Returns 0 when the ID is unknown, which CondStartLocalTran reads as no transaction level.
jint getInt(JNIEnv* env, jobject obj, const std::atomic<jfieldID>& f) {
  jfieldID i = id(f);
  return i != nullptr ? env->GetIntField(obj, i) : 0;
}
void setInt(JNIEnv* env, jobject obj, const std::atomic<jfieldID>& f, jint value) {
  if (jfieldID i = id(f); i != nullptr) env->SetIntField(obj, i, value);
}
// An unknown ID reads as false. isConnected then depends only on the handle, and
// CondStartLocalTran sees no XA transaction.
bool getBool(JNIEnv* env, jobject obj, const std::atomic<jfieldID>& f) {
  jfieldID i = id(f);
  return i != nullptr && env->GetBooleanField(obj, i) != JNI_FALSE;
}

// A connection option read into a zeroed word; its low 32 bits.
SQLRETURN getOption(SQLHDBC hdbc, SQLUSMALLINT option, int32_t* value) {
  SQLULEN word = 0;
  const SQLRETURN rc = QvjCall([&] { return lmoSQLGetConnectOption(hdbc, option, &word); });
  *value = static_cast<int32_t>(static_cast<uint32_t>(word));
  return rc;
}

// A Java int as an option value: negative values stay negative.
SQLULEN optionValue(jint value) { return static_cast<SQLULEN>(static_cast<SQLLEN>(value)); }

// Every scalar option write in this file goes through here, the options set during the open
// included.
SQLRETURN setOption(SQLHDBC hdbc, SQLUSMALLINT option, SQLULEN value) {
  return QvjCall([&] { return lmoSQLSetConnectOption(hdbc, option, value); });
}

// A native that sets one connection option from a scalar; the trace shows
// `shown`.
void setOptionNative(JNIEnv* env, jobject obj, SQLUSMALLINT option, SQLULEN value, const char* name,
                     void (*print)(int, long, long), long shown) {
  // The print callback gets 0 and `shown`, so the trace displays the caller's own value (the int
  // level for isolation, 0 or 1 for booleans) rather than the widened SQLULEN.
  if (JDBCTrace != 0) print(kQvPrntEntry, 0, shown);
  // On a failed set the exit trace is skipped, because QvCheckResult has already taken the error
  // path.
  if (!QvCheckResult(env, obj, setOption(QvjCliDbc(env, obj), option, value), name)) return;
  if (JDBCTrace != 0) print(kQvPrntExit, 0, shown);
}

// A native that reads one connection option: false after its error path.
bool getOptionNative(JNIEnv* env, jobject obj, SQLUSMALLINT option, const char* name, void (*print)(int, long),
                     int32_t* value) {
  if (JDBCTrace != 0) print(kQvPrntEntry, 0);
  *value = 0;
  // The value is zeroed first, so a failure leaves 0 in the caller's variable. Callers then return
  // their own default: autocommit on, not read-only, isolation 0.
  return QvCheckResult(env, obj, getOption(QvjCliDbc(env, obj), option, value), name);
}

// The open uses this to remember the previous handle value, so that openStep can write it back
// after a failure.
jlong getLong(JNIEnv* env, jobject obj, const std::atomic<jfieldID>& f) {
  jfieldID i = id(f);
  return i != nullptr ? env->GetLongField(obj, i) : 0;
}

// One step of an open after the allocation. A failure is thrown with the
// connection's diagnostics, and the connection goes at once: the object
// holds again what it held before the open.
bool openStep(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name, SQLHDBC hdbc, jlong before) {
  // Success and success-with-info go to the normal check, which may chain a warning; only real
  // failures take the teardown below.
  if (QvjSucceeded(rc)) return QvCheckResult(env, obj, rc, name);
  QvjDiag d{};
  // The diagnostics are read while the connection still exists, because they belong to the handle
  // that is freed next; d keeps them for the throw at the end.
  logErrorMsg(env, obj, name, rc, &d, 2);
  // When the free does not return SQL_SUCCESS, the handle is disconnected and freed once more. The
  // results of these two calls are not checked.
  if (QvjCall([&] { return lmoSQLFreeConnect(hdbc); }) != SQL_SUCCESS) {
    QvjCall([&] { return lmoSQLDisconnect(hdbc); });
    QvjCall([&] { return lmoSQLFreeConnect(hdbc); });
  }
  // Reading the diagnostics may have run a method of the Java half that
  // threw: no other JNI call then.
  if (!env->ExceptionCheck()) setLong(env, obj, g_dbcID, before);
  // The exception is built from the diagnostics saved in d, not read again from the handle freed
  // above.
  QvSignalError(env, d.message, d.sqlState, d.native);
  return false;
}

}  // namespace

std::mutex gSubProtocolMutex;

// initCLI stores the handle in a Java long through QvjField; QvjHandle converts that value back
// into a handle.
SQLHENV QvjCliEnv(JNIEnv* env, jobject cli) {
  jfieldID i = id(g_envID);
  return i != nullptr ? QvjHandle<SQLHENV>(env->GetLongField(cli, i)) : nullptr;
}

SQLHDBC QvjCliDbc(JNIEnv* env, jobject cli) {
  jfieldID i = id(g_dbcID);
  return i != nullptr ? QvjHandle<SQLHDBC>(env->GetLongField(cli, i)) : nullptr;
}

// Passes the object's environment and connection and no statement handle, so the diagnostics come
// from the connection level.
void logErrorMsg(JNIEnv* env, jobject obj, const char* name, SQLRETURN rc, QvjDiag* out, uint64_t level) {
  QvjReadDiagnostics(env, obj, "QVCLIImpl", name, rc, QvjCliEnv(env, obj), QvjCliDbc(env, obj), nullptr, true, out,
                     level);
}

// These three checks differ only in the shared helper they call. Each hands logErrorMsg to it, so
// diagnostics are always read from this object's handles.
void QvCheckError(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name) {
  QvjRaise(env, obj, rc, name, logErrorMsg);
}

void QvCheckWarning(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name) {
  QvjWarn(env, obj, rc, name, logErrorMsg);
}

bool QvCheckResult(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name) {
  return QvjCheck(env, obj, rc, name, logErrorMsg);
}

// Returns true without a change when there is no connection object, when stmt is the connection's
// own system statement, when a transaction is already counted, during an XA transaction, or with
// autocommit on. Only the remaining case sets _transactionLevel to 1.
bool CondStartLocalTran(JNIEnv* env, jobject stmt, jobject cli) {
  if (cli == nullptr) return true;
  if (jfieldID i = id(g_systemStmtID); i != nullptr) {
    jobject system = env->GetObjectField(cli, i);
    const bool same = system != nullptr && env->IsSameObject(stmt, system) != JNI_FALSE;
    // The local reference from GetObjectField is deleted at once, so repeated calls within one
    // native do not pile up references.
    if (system != nullptr) env->DeleteLocalRef(system);
    if (same) return true;
  }
  // A level above 0 means an earlier statement has already begun the transaction. The level is
  // never raised here, so this path never takes it past 1.
  if (getInt(env, cli, g_transactionLevelID) > 0) return true;
  if (getBool(env, cli, g_inXATransactionID)) return true;
  // This is a full native that asks the driver. On failure it leaves an exception pending and
  // returns true, so only the ExceptionCheck tells a failure apart from autocommit on.
  const jboolean autocommit = Java_jdbc_sql_cli_qvcli_getAutoCommit(env, cli);
  if (env->ExceptionCheck()) return false;
  if (autocommit != JNI_FALSE) return true;
  if (JDBCTrace != 0) TR_TRACE(kSrc, htrJDBC, 64, "\tLocal transaction started");
  setInt(env, cli, g_transactionLevelID, 1);
  return true;
}

// ---- Natives ----

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_initStaticVarsCLI(JNIEnv* env, jclass cls) {
  // FatalError aborts the VM and does not return, so a null ID is never stored. All six fields
  // must exist and are resolved in table order.
  for (const FieldSpec& f : kCliFields) {
    jfieldID i = env->GetFieldID(cls, f.name, f.signature);
    if (i == nullptr) env->FatalError(f.missing);
    f.id->store(i, std::memory_order_release);
  }
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_initCLI(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] {
    // The first call starts the driver, and with it the trace.
    if (JDBCTrace != 0) QVPrntinitCLI(kQvPrntEntry, 0);
    SQLHENV henv = nullptr;
    SQLRETURN rc = SQL_ERROR;
    try {
      // The catch turns any C++ exception from the allocation into SQL_ERROR, so it does not cross
      // into the VM.
      rc = lmoSQLAllocEnv(&henv);
    } catch (...) {
      rc = SQL_ERROR;
    }
    // The handle is stored before the result is checked, so the field is written whether or not
    // the allocation succeeded.
    setLong(env, obj, g_envID, QvjField(henv));
    // A new environment starts with the connection marked good, which isConnected reads.
    if (jfieldID i = id(g_badConnectionID); i != nullptr) env->SetBooleanField(obj, i, JNI_FALSE);
    if (!QvCheckResult(env, obj, rc, "initCLI")) return;
    if (JDBCTrace != 0) QVPrntinitCLI(kQvPrntExit, 0);
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_freeCLI(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] {
    if (JDBCTrace != 0) QVPrntfreeCLI(kQvPrntEntry, 0);
    SQLHENV henv = QvjCliEnv(env, obj);
    const SQLRETURN rc = QvjCall([&] { return lmoSQLFreeEnv(henv); });
    if (!QvCheckResult(env, obj, rc, "freeCLI")) return;
    if (JDBCTrace != 0) QVPrntfreeCLI(kQvPrntExit, 0);
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_openConnectionWithProperties(
    JNIEnv* env, jobject obj, jstring juid, jstring jpwd, jstring jdsn, jstring jconn, jboolean traceGiven,
    jboolean traceOn, jboolean readOnly, jboolean /*notRead*/, jboolean queryTimeoutGiven, jint queryTimeout,
    jboolean loginTimeoutGiven, jint loginTimeout, jboolean isolationGiven, jint isolation) {
  QvjGuardVoid(env, [&] {
    constexpr const char* kName = "openConnectionWithProperties";
    if (JDBCTrace != 0) QVPrntopenConnectionWithProperties(kQvPrntEntry, 0, nullptr, nullptr, nullptr, nullptr);
    // Only the data source name is checked for null here; the other strings go to QvjTakeString as
    // they are.
    if (jdsn == nullptr) {
      QvCheckError(env, obj, SQL_ERROR, kName);
      return;
    }
    wchar_t uid[kUserChars + 1];
    wchar_t pwd[kPasswordChars + 1];
    wchar_t dsn[kDsnChars + 1];
    // A failed heap allocation is reported as out of memory before any string is read or any
    // handle exists.
    QvjWideBuffer conn(kConnectStrChars + 1);
    if (conn.failed()) {
      QvjStringTaken(env, QvjStr::NoMemory, kName, "connection string", kConnectStrChars);
      return;
    }
    // The strings are taken in order, and the first that fails stops the open. No handle has been
    // allocated yet, so there is nothing to undo.
    if (!QvjTakeString(env, juid, uid, kUserChars, kName, "user name") ||
        !QvjTakeString(env, jpwd, pwd, kPasswordChars, kName, "password") ||
        !QvjTakeString(env, jdsn, dsn, kDsnChars, kName, "data source name") ||
        !QvjTakeString(env, jconn, conn.get(), kConnectStrChars, kName, "connection string"))
      return;
    if (JDBCTrace != 0) QVPrntopenConnectionWithProperties(kQvPrntStrings, 0, uid, pwd, dsn, conn.get());

    SQLHENV henv = QvjCliEnv(env, obj);
    SQLHDBC hdbc = nullptr;
    // The connection is allocated against the environment from initCLI. If this fails there is no
    // handle to free, so the error is raised directly.
    const SQLRETURN alloc = QvjCall([&] { return lmoSQLAllocConnect(henv, &hdbc); });
    if (!QvjSucceeded(alloc)) {
      QvCheckError(env, obj, alloc, "openConnection");
      return;
    }
    const jlong before = getLong(env, obj, g_dbcID);
    // The new handle is placed on the object before any option is set, because logErrorMsg reads
    // the diagnostics through the object's field and must see this connection.
    setLong(env, obj, g_dbcID, QvjField(hdbc));
    // Success with info chains the allocation's warning before any option is set.
    if (alloc == SQL_SUCCESS_WITH_INFO && !QvCheckResult(env, obj, alloc, "openConnection")) return;

    // An empty connection string is not passed on. A non-empty one is attached only when
    // lmoLiveDbc finds a live connection for the handle.
    if (conn.get()[0] != L'\0') {
      // The connection string is parsed at connect time by the ODBC layer.
      if (LmoDbc* d = lmoLiveDbc(hdbc); d != nullptr) QvSetConnectStr(d, conn.get());
    }
    // A row applies only when the Java side gave that property. The array order is the order in
    // which options reach the driver, and autocommit, which always applies, comes last.
    struct Option {
      bool given;
      SQLUSMALLINT option;
      SQLULEN value;
    };
    // readOnly writes access mode 1 only when it is true; false writes nothing and leaves the
    // driver's own setting.
    const Option options[] = {
        {traceGiven != JNI_FALSE, kOptTrace, traceOn != JNI_FALSE ? 1u : 0u},
        {readOnly != JNI_FALSE, kOptAccessMode, 1},
        {queryTimeoutGiven != JNI_FALSE, kOptQueryTimeout, optionValue(queryTimeout)},
        {loginTimeoutGiven != JNI_FALSE, kOptLoginTimeout, optionValue(loginTimeout)},
        {isolationGiven != JNI_FALSE, kOptTxnIsolation, optionValue(isolation)},
        {true, kOptAutocommit, 1},
    };
    for (const Option& o : options) {
      if (!o.given) continue;
      // A failing option tears the connection down through openStep, so the connect below never
      // runs on a handle with only some of its options set.
      if (!openStep(env, obj, setOption(hdbc, o.option, o.value), kName, hdbc, before)) return;
    }
    // All three names are NUL-terminated, hence SQL_NTS for each length.
    const SQLRETURN rc =
        QvjCall([&] { return lmoSQLConnectW(hdbc, dsn, SQL_NTS, uid, SQL_NTS, pwd, SQL_NTS); });
    // A failed connect takes the same teardown as a failed option.
    if (!openStep(env, obj, rc, kName, hdbc, before)) return;
    if (JDBCTrace != 0) QVPrntopenConnectionWithProperties(kQvPrntExit, 0, uid, pwd, dsn, conn.get());
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_closeConnection(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] {
    constexpr const char* kName = "closeConnection";
    if (JDBCTrace != 0) QVPrntcloseConnection(kQvPrntEntry, 0);
    SQLHDBC hdbc = QvjCliDbc(env, obj);
    // Nothing to close: never opened, closed before, or an open that failed
    // (which freed its connection).
    if (hdbc == nullptr) {
      if (JDBCTrace != 0) QVPrntcloseConnection(kQvPrntExit, 0);
      return;
    }
    // If the disconnect fails, the handle is neither freed nor cleared, so the close can be tried
    // again.
    if (!QvCheckResult(env, obj, QvjCall([&] { return lmoSQLDisconnect(hdbc); }), kName)) return;
    if (!QvCheckResult(env, obj, QvjCall([&] { return lmoSQLFreeConnect(hdbc); }), kName)) return;
    // The handle is gone: later natives must not pass it on.
    setLong(env, obj, g_dbcID, 0);
    if (JDBCTrace != 0) QVPrntcloseConnection(kQvPrntExit, 0);
  });
}

QV_EXPORT jstring JNICALL Java_jdbc_sql_cli_qvcli_nativeSql(JNIEnv* env, jobject obj, jstring jsql) {
  return QvjGuard(env, jstring{nullptr}, [&]() -> jstring {
    constexpr const char* kName = "nativeSql";
    if (JDBCTrace != 0) QVPrntnativeSql(kQvPrntEntry, 0, nullptr, nullptr);
    if (jsql == nullptr) {
      QvCheckError(env, obj, SQL_ERROR, kName);
      return nullptr;
    }
    // Any length, U+0000 included: the text comes back as it went.
    QvjWholeString sql;
    if (!sql.take(env, jsql, kName, "SQL text")) return nullptr;
    if (JDBCTrace != 0) QVPrntnativeSql(kQvPrntStrings, 0, sql.get(), nullptr);
    jstring result = QvjNewStringOfChars(env, sql.get(), sql.chars());
    // A null result skips the exit trace and is returned as it is.
    if (result != nullptr && JDBCTrace != 0) QVPrntnativeSql(kQvPrntExit, 0, sql.get(), sql.get());
    return result;
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_internalSetAutoCommit(JNIEnv* env, jobject obj, jboolean value) {
  // The Java boolean becomes 1 or 0 before the guard, and that same value is both written and
  // traced.
  const long on = value != JNI_FALSE ? 1 : 0;
  QvjGuardVoid(env, [&] { setOptionNative(env, obj, kOptAutocommit, on, "setAutoCommit", QVPrntsetAutoCommit, on); });
}

QV_EXPORT jboolean JNICALL Java_jdbc_sql_cli_qvcli_getAutoCommit(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jboolean{JNI_TRUE}, [&]() -> jboolean {
    int32_t value = 0;
    // A failed question counts as autocommit on.
    if (!getOptionNative(env, obj, kOptAutocommit, "getAutoCommit", QVPrntgetAutoCommit, &value)) return JNI_TRUE;
    if (JDBCTrace != 0) QVPrntgetAutoCommit(kQvPrntExit, value == 1);
    // Only an answer of exactly 1 counts as on; any other value the driver gives reads as off.
    return value == 1 ? JNI_TRUE : JNI_FALSE;
  });
}

namespace {

// internalCommit and internalRollback: the local transaction ends before the
// call, also when the call fails.
void transact(JNIEnv* env, jobject obj, SQLUSMALLINT completion) {
  const bool commit = completion == SQL_COMMIT;
  if (JDBCTrace != 0) (commit ? QVPrntcommit : QVPrntrollback)(kQvPrntEntry, 0);
  // Because the count is cleared first, a failed commit or rollback still lets the next statement
  // begin a new local transaction through CondStartLocalTran.
  setInt(env, obj, g_transactionLevelID, 0);
  if (JDBCTrace != 0)
    TR_TRACE(kSrc, htrJDBC, 64, "%s", commit ? "\tLocal transaction commited" : "\tLocal transaction rolled back");
  SQLHENV henv = QvjCliEnv(env, obj);
  SQLHDBC hdbc = QvjCliDbc(env, obj);
  // Both the environment and the connection handles of the object are passed to the driver.
  const SQLRETURN rc = QvjCall([&] { return lmoSQLTransact(henv, hdbc, completion); });
  if (!QvCheckResult(env, obj, rc, commit ? "commit" : "rollback")) return;
  if (JDBCTrace != 0) (commit ? QVPrntcommit : QVPrntrollback)(kQvPrntExit, 0);
}

}  // namespace

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_internalCommit(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] { transact(env, obj, SQL_COMMIT); });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_internalRollback(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] { transact(env, obj, SQL_ROLLBACK); });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_setReadOnly(JNIEnv* env, jobject obj, jboolean value) {
  const long on = value != JNI_FALSE ? 1 : 0;
  QvjGuardVoid(env, [&] { setOptionNative(env, obj, kOptAccessMode, on, "setReadOnly", QVPrntsetReadOnly, on); });
}

QV_EXPORT jboolean JNICALL Java_jdbc_sql_cli_qvcli_isReadOnly(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jboolean{JNI_FALSE}, [&]() -> jboolean {
    int32_t value = 0;
    // A failed query counts as not read-only.
    if (!getOptionNative(env, obj, kOptAccessMode, "isReadOnly", QVPrntisReadOnly, &value)) return JNI_FALSE;
    if (JDBCTrace != 0) QVPrntisReadOnly(kQvPrntExit, value == 1);
    return value == 1 ? JNI_TRUE : JNI_FALSE;
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_setCatalog(JNIEnv* env, jobject obj, jstring jcatalog) {
  QvjGuardVoid(env, [&] {
    constexpr const char* kName = "setCatalog";
    if (JDBCTrace != 0) QVPrntsetCatalog(kQvPrntEntry, 0, nullptr);
    if (jcatalog == nullptr) {
      QvCheckError(env, obj, SQL_ERROR, kName);
      return;
    }
    wchar_t catalog[kCatalogChars + 1];
    if (!QvjTakeString(env, jcatalog, catalog, kCatalogChars, kName, "catalog name")) return;
    if (JDBCTrace != 0) QVPrntsetCatalog(kQvPrntStrings, 0, catalog);
    SQLHDBC hdbc = QvjCliDbc(env, obj);
    const SQLRETURN rc = QvjCall([&] {
      // The option value carries the address of the local catalog buffer, which lives only for
      // this call. The cast goes through uintptr_t to fit the pointer into the integer parameter.
      return lmoSQLSetConnectOptionW(hdbc, kOptCurrentQualifier, static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(catalog)));
    });
    if (!QvCheckResult(env, obj, rc, kName)) return;
    if (JDBCTrace != 0) QVPrntsetCatalog(kQvPrntExit, 0, catalog);
  });
}

QV_EXPORT jstring JNICALL Java_jdbc_sql_cli_qvcli_getCatalog(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jstring{nullptr}, [&]() -> jstring {
    if (JDBCTrace != 0) QVPrntgetCatalog(kQvPrntEntry, 0, nullptr);
    // Zero-filled, so an answer shorter than the buffer leaves zeros after it.
    wchar_t catalog[kCatalogReadChars] = {0};
    SQLHDBC hdbc = QvjCliDbc(env, obj);
    const SQLRETURN rc = QvjCall([&] { return lmoSQLGetConnectOptionW(hdbc, kOptCurrentQualifier, catalog); });
    if (!QvCheckResult(env, obj, rc, "getCatalog")) return nullptr;
    // The last slot is forced to zero, so NewStringFromWstr always finds an end within the 257
    // characters.
    catalog[kCatalogReadChars - 1] = L'\0';
    jstring result = NewStringFromWstr(env, catalog);
    if (result != nullptr && JDBCTrace != 0) QVPrntgetCatalog(kQvPrntExit, 0, catalog);
    return result;
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvcli_setTransactionIsolation(JNIEnv* env, jobject obj, jint level) {
  QvjGuardVoid(env, [&] {
    // The level is sign-extended, so a negative int reaches the driver as a negative SQLLEN, while
    // the trace shows the original int.
    setOptionNative(env, obj, kOptTxnIsolation, optionValue(level), "setTransactionIsolation",
                    QVPrntsetTransactionIsolation, level);
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvcli_getTransactionIsolation(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jint{0}, [&]() -> jint {
    int32_t value = 0;
    // A failure returns 0, the same value as level 0.
    if (!getOptionNative(env, obj, kOptTxnIsolation, "getTransactionIsolation", QVPrntgetTransactionIsolation,
                         &value))
      return 0;
    if (JDBCTrace != 0) QVPrntgetTransactionIsolation(kQvPrntExit, value);
    return value;
  });
}

QV_EXPORT jboolean JNICALL Java_jdbc_sql_cli_qvcli_isConnected(JNIEnv* env, jobject obj) {
  // Makes no driver call and has no guard: the result is true only when a connection handle is
  // stored and _badConnection reads false.
  return QvjCliDbc(env, obj) != nullptr && !getBool(env, obj, g_badConnectionID) ? JNI_TRUE : JNI_FALSE;
}

QV_EXPORT jstring JNICALL Java_jdbc_sql_cli_qvcli_getSubProtocol(JNIEnv* env, jobject /*obj*/) {
  return QvjGuard(env, jstring{nullptr}, [&]() -> jstring {
    if (JDBCTrace != 0) QVPrntgetSubProtocol(kQvPrntEntry, nullptr);
    char current[kQvSubProtocolSize];
    {
      // The lock covers both the refresh of gszSubProtocol and the copy into current, so the URL
      // builder in QVCLIMeta.cpp never sees a half-written value.
      std::lock_guard<std::mutex> lock(gSubProtocolMutex);
      // A path too long for the buffer keeps the value read at start-up.
      const char* ini = std::getenv("MIRODEL_INI");
      // The length test keeps strcpy within path: a strlen below QV_PATH_SIZE leaves room for the
      // terminator.
      if (ini != nullptr && std::strlen(ini) < QV_PATH_SIZE) {
        char path[QV_PATH_SIZE];
        std::strcpy(path, ini);
        if (qv_iniFileReadable(path)) {
          char value[kQvSubProtocolSize] = {0};
          // The key is read with a fixed default, so a readable file that lacks URLSubProtocol in
          // its JDBC section resets the stored value to that default rather than keeping the old
          // one.
          GetPrivateProfileString("JDBC", "URLSubProtocol", "Varenta", value, kQvSubProtocolSize, path);
          const char* stripped = lmo_blank_stripA(value);
          // Blanks are stripped before the value is stored, and snprintf cuts it to
          // kQvSubProtocolSize - 1 characters.
          std::snprintf(gszSubProtocol, kQvSubProtocolSize, "%s", stripped);
        }
      }
      std::snprintf(current, sizeof current, "%s", gszSubProtocol);
    }
    if (JDBCTrace != 0) QVPrntgetSubProtocol(kQvPrntExit, current);
    return QvCstrToJstr(env, current, -1);
  });
}

QV_EXPORT jstring JNICALL Java_jdbc_sql_cli_qvcli_getTraceFileName(JNIEnv* env, jobject /*obj*/) {
  // gpcTraceFile is read without taking any lock.
  return QvjGuard(env, jstring{nullptr}, [&] { return QvCstrToJstr(env, gpcTraceFile, -1); });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvcli_getTraceLevel(JNIEnv* /*env*/, jobject /*obj*/) {
  // Returns the level directly, with no guard and no trace.
  return JDBCTraceLevel;
}
