// What the exported ODBC functions share: the guard every export runs its
// body in, the lookup of a handle's execution context, and the hidden
// bodies behind the exports. Nothing in the library calls an exported name
// (a driver manager's function of the same name may come first in the
// global scope): the narrow bodies, the 3.51 functions and the JNI natives
// call the bodies declared here, whose wide text is 4-byte wchar_t.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "common/export.h"
#include "src/odbc/dispatch.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcapi.h"
#include "src/odbc/odbcwide.h"


// Runs an export's body: -1 before start-up, and no exception leaves it.
template <class F>
SQLRETURN qvExport(F&& body) noexcept {
  if (!QvOdbcAttached()) return SQL_ERROR;
  const QvCallTraceScope traceScope;
  try {
    return body();
  } catch (...) {
    return SQL_ERROR;
  }
}

// As qvExport, the body given the call's state: (QvCallState*) -> SQLRETURN.
template <class F>
SQLRETURN qvExportCall(F&& body) noexcept {
  if (!QvOdbcAttached()) return SQL_ERROR;
  const QvCallTraceScope traceScope;
  try {
    return body(traceScope.call());
  } catch (...) {
    return SQL_ERROR;
  }
}

// Whether the driver keeps each handle's SQL_DIAG_RETURNCODE: only where no
// driver manager stands between it and the application (unixODBC and iODBC
// keep it themselves and never ask the driver): QvLoadedDriverManager's
// answer, which the wide form follows too.
inline bool qvKeepsReturns() noexcept { return QvLoadedDriverManager() == QvDriverManager::None; }

// Keeps `rc` as the result of the last function called on a live handle of
// `type` (SQL_HANDLE_ENV, _DBC or _STMT), for SQL_DIAG_RETURNCODE; a handle
// that is no live record is passed over. Returns rc.
SQLRETURN qvKeepReturn(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc) noexcept;

// An export's body on the handle whose diagnostics area it writes: run as
// qvExport runs it, its result kept for the handle where the driver keeps
// results. The result is kept within the call, while the handle's record
// cannot be freed (lmocalls.h).
template <class F>
SQLRETURN qvExportOn(SQLSMALLINT type, SQLHANDLE handle, F&& body) noexcept {
  return qvExport([&]() -> SQLRETURN {
    SQLRETURN rc = SQL_ERROR;
    try {
      rc = body();
    } catch (...) {
    }
    return qvKeepsReturns() ? qvKeepReturn(type, handle, rc) : rc;
  });
}

// As qvExportOn, the body given the call's state (qvExportCall).
template <class F>
SQLRETURN qvExportCallOn(SQLSMALLINT type, SQLHANDLE handle, F&& body) noexcept {
  return qvExportCall([&](QvCallState* call) -> SQLRETURN {
    SQLRETURN rc = SQL_ERROR;
    try {
      rc = body(call);
    } catch (...) {
    }
    return qvKeepsReturns() ? qvKeepReturn(type, handle, rc) : rc;
  });
}

// A dispatched call on a connection or on a statement (its connection's
// context): -2 for a handle that is no live record, -1 with a trace line
// when there is no handle or context.
template <class... A>
SQLRETURN qvOnDbc(SQLHDBC hdbc, int32_t number, A*... args);
template <class... A>
SQLRETURN qvOnStmt(SQLHSTMT hstmt, int32_t number, A*... args);

// The context of a live connection or statement; NULL when there is none.
// *rc gets -2 for a handle that is no live record (or a statement whose
// connection a disconnect under way closes), else -1. `live`, when given,
// gets the handle as found live, for the dispatch. The calling thread's
// call works on the connection from then on (lmocalls.h): a disconnect
// waits for the rest of it.
LmoTLS* qvDbcContext(SQLHDBC hdbc, SQLRETURN* rc, QvLiveHandle* live = nullptr);
LmoTLS* qvStmtContext(SQLHSTMT hstmt, SQLRETURN* rc, QvLiveHandle* live = nullptr);
// The live statement behind a handle, found as qvStmtContext finds it (the
// call works on it from then on); NULL when there is none or a disconnect
// under way turns the call away.
LmoStmt* qvEnterStmt(SQLHSTMT hstmt);

template <class... A>
SQLRETURN qvOnDbc(SQLHDBC hdbc, int32_t number, A*... args) {
  SQLRETURN rc = SQL_ERROR;
  QvLiveHandle live;
  LmoTLS* ctx = qvDbcContext(hdbc, &rc, &live);
  return ctx != nullptr ? qvDispatchLive(ctx, live, number, args...) : rc;
}

template <class... A>
SQLRETURN qvOnStmt(SQLHSTMT hstmt, int32_t number, A*... args) {
  SQLRETURN rc = SQL_ERROR;
  QvLiveHandle live;
  LmoTLS* ctx = qvStmtContext(hstmt, &rc, &live);
  return ctx != nullptr ? qvDispatchLive(ctx, live, number, args...) : rc;
}

// A hot statement call: the direct road (QvRunStmtDirect, `call` the
// thread's call state or NULL) with `core`
// ((LmoStmt* live, RDA_CliHSTMT* liveClient) -> int16_t), else the numbered
// road with `args`.
template <class Core, class... A>
SQLRETURN qvOnStmtDirect(QvCallState* call, SQLHSTMT hstmt, int32_t number, Core core, A*... args) {
  const int32_t r = QvRunStmtDirect(
      call, hstmt, number,
      [](LmoStmt* s, RDA_CliHSTMT* c, void* k) -> int16_t { return (*static_cast<Core*>(k))(s, c); }, &core);
  return r != kQvNotDirect ? static_cast<SQLRETURN>(r) : qvOnStmt(hstmt, number, args...);
}

// The same with a plain core and its argument (a core that needs one word
// of the call's arguments spares the closure's frame).
template <class... A>
[[gnu::noinline]] SQLRETURN qvOnStmtNumbered(SQLHSTMT hstmt, int32_t number, A*... args) {
  return qvOnStmt(hstmt, number, args...);
}
template <class... A>
inline SQLRETURN qvOnStmtRoad(QvCallState* call, SQLHSTMT hstmt, int32_t number, QvStmtCore core, void* arg,
                              A*... args) {
  const int32_t r = QvRunStmtDirect(call, hstmt, number, core, arg);
  return r != kQvNotDirect ? static_cast<SQLRETURN>(r) : qvOnStmtNumbered(hstmt, number, args...);
}

// Whether a diagnostic text of `length` units is cut in a buffer of
// `bufferLength` units, terminator included: the diagnostic functions
// answer SQL_SUCCESS_WITH_INFO then, whether or not a buffer was given, and
// post no record of their own.
inline bool qvDiagTextCut(int64_t length, int64_t bufferLength) { return length + 1 > bufferLength; }

// Adds 01004 to the list of a live handle (after a text was cut at the
// boundary).
void qvNoteTruncated(SQLHDBC hdbc, SQLHSTMT hstmt);

// A wide buffer of `chars` characters that a body writes a text into and
// the export reads back up to its terminator: it starts as an empty text,
// with a terminator at its end too, and nothing more of it is cleared
// (every body terminates what it writes). get() is NULL when memory is
// short.
class QvWideScratch {
 public:
  explicit QvWideScratch(int64_t chars) {
    if (chars < 1 || static_cast<uint64_t>(chars) > SIZE_MAX / sizeof(SQLWCHAR)) return;
    p_ = static_cast<SQLWCHAR*>(std::malloc(static_cast<size_t>(chars) * sizeof(SQLWCHAR)));
    if (p_ == nullptr) return;
    p_[0] = 0;
    p_[chars - 1] = 0;
  }
  ~QvWideScratch() { std::free(p_); }
  QvWideScratch(const QvWideScratch&) = delete;
  QvWideScratch& operator=(const QvWideScratch&) = delete;
  SQLWCHAR* get() const { return p_; }

 private:
  SQLWCHAR* p_ = nullptr;
};

// A narrow input text widened for the wide body: NULL stays NULL; the
// length is -3 for a terminated text, the widened character count for a
// counted one, and any other negative length as given (the core refuses
// it). `toSend` as for QvWidenText: SQL text.
class NarrowIn {
 public:
  NarrowIn(const SQLCHAR* text, int64_t length, bool toSend = false);
  ~NarrowIn();
  NarrowIn(const NarrowIn&) = delete;
  NarrowIn& operator=(const NarrowIn&) = delete;
  SQLWCHAR* text() const { return text_; }
  int64_t length() const { return length_; }
  bool failed() const { return failed_; }

 private:
  SQLWCHAR* text_ = nullptr;
  int64_t length_ = 0;
  bool failed_ = false;
};

// Narrows a wide text into an application's 8-bit buffer of `size` bytes:
// cut at a character boundary and terminated. The whole text's byte length;
// *cut tells whether a buffer was given and the text did not fit.
int64_t qvPutNarrow(const SQLWCHAR* text, int64_t chars, SQLCHAR* out, int64_t size, bool* cut);

// A text written back to the application was cut: a success becomes one
// with information, and 01004 is added to the live handle's list.
SQLRETURN qvCutResult(SQLRETURN rc, bool cut, SQLHDBC hdbc, SQLHSTMT hstmt);

inline bool qvOk(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

inline SQLSMALLINT qvClamp16(int64_t n) {
  return static_cast<SQLSMALLINT>(n > INT16_MAX ? INT16_MAX : n < INT16_MIN ? INT16_MIN : n);
}
inline SQLINTEGER qvClamp32(int64_t n) {
  return static_cast<SQLINTEGER>(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n);
}

// hSerializeMutex around an environment-level call, in both modes. The call
// runs on the caller's own records: a connection's set the caller still
// keeps is parked first.
class QvDriverLock {
 public:
  QvDriverLock() {
    // The call works on no connection: a disconnect need not wait for it.
    lmoEnterNoConnection(QvThreadLocal(tQvCall)->slot);
    QvWaitForThreadSafeObject(hSerializeMutex);
    QvParkOwnTLS();
  }
  ~QvDriverLock() { QvReleaseThreadSafeMutex(hSerializeMutex); }
  QvDriverLock(const QvDriverLock&) = delete;
  QvDriverLock& operator=(const QvDriverLock&) = delete;
};

// The ODBC 3 date and time type codes as their 2.x codes.
SQLSMALLINT qvOdbc2Type(SQLSMALLINT type);

// ---- Bodies ----

SQLRETURN lmoSQLAllocEnv(SQLHENV* env);
SQLRETURN lmoSQLAllocConnect(SQLHENV env, SQLHDBC* dbc);
SQLRETURN lmoSQLFreeEnv(SQLHENV env);
SQLRETURN lmoSQLFreeConnect(SQLHDBC dbc);
SQLRETURN lmoSQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt);
SQLRETURN lmoSQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option);
SQLRETURN lmoSQLCancel(SQLHSTMT stmt);
SQLRETURN lmoSQLTransact(SQLHENV env, SQLHDBC dbc, SQLUSMALLINT completion);
SQLRETURN lmoSQLStartTransaction(SQLHDBC dbc);

SQLRETURN lmoSQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user, SQLSMALLINT userLength,
                        SQLCHAR* password, SQLSMALLINT passwordLength);
SQLRETURN lmoSQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                         SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength);
SQLRETURN lmoSQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                              SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion);
SQLRETURN lmoSQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                               SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion);
SQLRETURN lmoSQLBrowseConnect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out, SQLSMALLINT outMax,
                              SQLSMALLINT* outLength);
SQLRETURN lmoSQLBrowseConnectW(SQLHDBC dbc, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT outMax,
                               SQLSMALLINT* outLength);
SQLRETURN lmoSQLDisconnect(SQLHDBC dbc);

SQLRETURN lmoSQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length);
SQLRETURN lmoSQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length);
SQLRETURN lmoSQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length);
SQLRETURN lmoSQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length);
SQLRETURN lmoSQLExecute(SQLHSTMT stmt);
SQLRETURN lmoSQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT cType,
                              SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                              SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN lmoSQLParamData(SQLHSTMT stmt, SQLPOINTER* value);
SQLRETURN lmoSQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length);
SQLRETURN lmoSQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count);
SQLRETURN lmoSQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size,
                              SQLSMALLINT* decimals, SQLSMALLINT* nullable);
SQLRETURN lmoSQLParamAttributes(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT first, SQLSMALLINT second,
                                SQLLEN length, SQLSMALLINT third, SQLPOINTER value, SQLPOINTER indicator);
SQLRETURN lmoSQLGetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength);
SQLRETURN lmoSQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength);
SQLRETURN lmoSQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length);
SQLRETURN lmoSQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length);

SQLRETURN lmoSQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* indicator);
SQLRETURN lmoSQLFetch(SQLHSTMT stmt);
SQLRETURN lmoSQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount,
                              SQLUSMALLINT* rowStatus);
SQLRETURN lmoSQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* indicator);
// `call`: the thread's call state when the caller has it (QvCallTraceScope::call).
SQLRETURN lmoSQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* columns, QvCallState* call = nullptr);
SQLRETURN lmoSQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                            SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                            SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
SQLRETURN lmoSQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                             SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                             SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
SQLRETURN lmoSQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
SQLRETURN lmoSQLColAttributesW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER text,
                               SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
// The same in the application's wide form (UTF-16 with byte lengths under
// unixODBC).
SQLRETURN qvAppColAttributesW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number);
SQLRETURN lmoSQLRowCount(SQLHSTMT stmt, SQLLEN* rows, QvCallState* call = nullptr);
SQLRETURN lmoSQLMoreResults(SQLHSTMT stmt);

SQLRETURN lmoSQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                        SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* column,
                        SQLSMALLINT columnLength);
SQLRETURN lmoSQLColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                         SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* column,
                         SQLSMALLINT columnLength);
SQLRETURN lmoSQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                       SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* tableType,
                       SQLSMALLINT tableTypeLength);
SQLRETURN lmoSQLTablesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                        SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLWCHAR* tableType,
                        SQLSMALLINT tableTypeLength);
SQLRETURN lmoSQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                           SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                           SQLUSMALLINT reserved);
SQLRETURN lmoSQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                            SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT unique,
                            SQLUSMALLINT reserved);
SQLRETURN lmoSQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLCHAR* catalog,
                               SQLSMALLINT catalogLength, SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                               SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable);
SQLRETURN lmoSQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLWCHAR* catalog,
                                SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength,
                                SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable);
SQLRETURN lmoSQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                            SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength);
SQLRETURN lmoSQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                             SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength);
SQLRETURN lmoSQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLCHAR* pkSchema,
                            SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable, SQLSMALLINT pkTableLength,
                            SQLCHAR* fkCatalog, SQLSMALLINT fkCatalogLength, SQLCHAR* fkSchema,
                            SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable, SQLSMALLINT fkTableLength);
SQLRETURN lmoSQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength, SQLWCHAR* pkSchema,
                             SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable, SQLSMALLINT pkTableLength,
                             SQLWCHAR* fkCatalog, SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                             SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable, SQLSMALLINT fkTableLength);
SQLRETURN lmoSQLProcedures(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                           SQLSMALLINT schemaLength, SQLCHAR* procedure, SQLSMALLINT procedureLength);
SQLRETURN lmoSQLProceduresW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                            SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength);
SQLRETURN lmoSQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                 SQLSMALLINT schemaLength, SQLCHAR* procedure, SQLSMALLINT procedureLength,
                                 SQLCHAR* column, SQLSMALLINT columnLength);
SQLRETURN lmoSQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                  SQLSMALLINT schemaLength, SQLWCHAR* procedure, SQLSMALLINT procedureLength,
                                  SQLWCHAR* column, SQLSMALLINT columnLength);
SQLRETURN lmoSQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT sqlType);
SQLRETURN lmoSQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT sqlType);

SQLRETURN lmoSQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                        SQLSMALLINT* length);
SQLRETURN lmoSQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                         SQLSMALLINT* length);
// Whether an information type's answer is text.
bool qvIsTextInfoType(SQLUSMALLINT type);
SQLRETURN lmoSQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT id, SQLUSMALLINT* supported);
SQLRETURN lmoSQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN lmoSQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN lmoSQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value);
SQLRETURN lmoSQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value);
SQLRETURN lmoSQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value);
SQLRETURN lmoSQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value, const char* caller = "SQLSetStmtOption");
// Whether a connection option's value is text (105, 106, 109).
bool qvIsTextConnectOption(SQLUSMALLINT option);

SQLRETURN lmoSQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState, SQLINTEGER* native,
                      SQLCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength);
SQLRETURN lmoSQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState, SQLINTEGER* native,
                       SQLWCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength);
// The same in the application's wide form.
SQLRETURN qvAppErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState, SQLINTEGER* native,
                      SQLWCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength);
