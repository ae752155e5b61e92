// Exports of the diagnostics area: SQLError and SQLGetDiagField (SQLGetDiagRec
// is with the other 3.51 functions).
#include <cwchar>
#include <string>

#include "common/qvunicode.h"
#include "src/odbc/cores.h"
#include "src/odbc/exports.h"
#include "src/odbc/exports3.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/odbcwide.h"
#include "src/odbc/qvprnt.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/runtime/gutrace.h"

namespace {

// Source tag that every trace in this file is filed under.
constexpr const char* kSrc = "src/sqlerror";
constexpr SQLSMALLINT kNarrowMessageChars = 8192;  // the wide buffer behind SQLError

// Keeps only the low bits of a handle's address that fit in unsigned, for printing with %X in
// traces.
unsigned lowBits(const void* h) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

// The wide SQLError core. A handle passed as null is skipped, but each non-null handle must be
// live, and a statement also needs a live connection. The call is then entered and dispatched
// through the working thread context, or served from the environment when there is no context.
SQLRETURN lmoSQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLWCHAR* sqlState, SQLINTEGER* native,
                       SQLWCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength) {
  LmoEnv* env = lmoLiveEnv(henv);
  LmoDbc* dbc = lmoLiveDbc(hdbc);
  LmoStmt* stmt = lmoLiveStmt(hstmt);
  if ((henv != nullptr && env == nullptr) || (hdbc != nullptr && dbc == nullptr) ||
      (hstmt != nullptr && (stmt == nullptr || lmoLiveDbc(stmt->dbc) == nullptr)))
    return SQL_INVALID_HANDLE;
  LmoTLS* ctx = QvGetWorkingTLS(env, dbc, stmt);
  // The call slot comes from this thread's tQvCall state, and only when a context was found.
  LmoCallSlot* slot = ctx != nullptr ? QvThreadLocal(tQvCall)->slot : nullptr;
  SQLRETURN rc;
  // When a connection is given, the call enters as a connection call. Otherwise it enters as a
  // statement call, which can be refused because a disconnect is closing the statement.
  if (ctx != nullptr && dbc != nullptr) {
    lmoEnterConnectionCall(slot, ctx);
  } else if (ctx != nullptr && !lmoEnterStatementCall(slot, ctx, ctx->closing)) {
    // A disconnect of the statement's connection under way frees it.
    return SQL_INVALID_HANDLE;
  }
  if (ctx != nullptr) {
    rc = qvDispatch(ctx, QV_FN_ERROR, henv, hdbc, hstmt, sqlState, native, message, &messageSize, messageLength);
  } else if (dbc != nullptr || stmt != nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "Could not find TLS for %X %s", lowBits(dbc != nullptr ? hdbc : hstmt),
             dbc != nullptr ? "connection" : "stmt");
    return SQL_ERROR;
  } else {
    // With no context and no connection or statement, the environment's error is read under the
    // driver lock, traced through QVPrntSQLErrorW.
    rc = qvTraced(QVPrntSQLErrorW, [&] {
      QvDriverLock lock;
      return QVSQLErrorW(env, nullptr, nullptr, sqlState, native, message, messageSize, messageLength);
    }, henv, hdbc, hstmt, sqlState, native, message, messageSize, messageLength);
  }
  // The SQLSTATE is mapped against the owning environment. For example, when only hstmt is given,
  // the owner is stmt->dbc->env.
  if (qvOk(rc) && sqlState != nullptr) {
    LmoEnv* owner = env != nullptr ? env : dbc != nullptr ? dbc->env : stmt != nullptr ? stmt->dbc->env : nullptr;
    QvMapSqlState(owner, sqlState);
  }
  return rc;
}

SQLRETURN lmoSQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState, SQLINTEGER* native,
                      SQLCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength) {
  // The SQLSTATE buffer holds five characters and a terminator.
  SQLWCHAR state[6] = {0};
  // The message is always read into a wide scratch buffer of kNarrowMessageChars units, whatever
  // messageSize the caller gave; the null check below covers a failed allocation.
  const QvWideScratch wideBuffer(kNarrowMessageChars);
  SQLWCHAR* wide = wideBuffer.get();
  if (wide == nullptr) return SQL_ERROR;
  SQLSMALLINT wideLength = 0;
  SQLRETURN rc = lmoSQLErrorW(env, dbc, stmt, state, native, wide, kNarrowMessageChars, &wideLength);
  if (qvOk(rc)) {
    // The state is narrowed into the caller's six bytes, and no cut is checked for it.
    if (sqlState != nullptr) qvPutNarrow(state, -3, sqlState, 6, nullptr);
    // whole is the length of the full narrowed message, so *messageLength tells the caller how
    // much room a complete copy needs.
    const int64_t whole = qvPutNarrow(wide, -3, message, messageSize, nullptr);
    if (messageLength != nullptr) *messageLength = qvClamp16(whole);
    // The diagnostic is gone: a cut message is reported by the result only.
    if (qvDiagTextCut(whole, messageSize) && rc == SQL_SUCCESS) rc = SQL_SUCCESS_WITH_INFO;
    char traceState[6] = {0};
    // The message is converted again, only for the trace. QvWcsToMbs allocates the copy, which is
    // freed below, and a null copy is traced as empty.
    char* traceMessage = QvWcsToMbs(wide, -3);
    QvNarrowText(state, -3, traceState, sizeof traceState);
    TR_TRACE(kSrc, htrODBC, 64, "SQLError Returns: ErrorMsg(%s), SqlState(%s)",
             traceMessage != nullptr ? traceMessage : "", traceState);
    std::free(traceMessage);
  }
  return rc;
}

// SQLError takes three handles at once, so it is exported through qvExport, which is not tied to a
// single handle type.
QV_EXPORT SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* sqlState, SQLINTEGER* native,
                                     SQLCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength) {
  return qvExport([&] { return lmoSQLError(env, dbc, stmt, sqlState, native, message, messageSize, messageLength); });
}

// unixODBC reads diagnostics through SQLErrorW (for narrow applications too)
// until a call fails. The record is read whole and then given in the
// application's form, its length whole, a cut told by the result.
SQLRETURN qvAppErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState, SQLINTEGER* native,
                      SQLWCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength) {
  SQLWCHAR state[6] = {0};
  // The whole record is read into a buffer of kWholeMessageChars units, independent of the
  // caller's messageSize, so the length reported below is the full one.
  const QvWideScratch wholeBuffer(kWholeMessageChars);
  SQLWCHAR* whole = wholeBuffer.get();
  if (whole == nullptr) return SQLRETURN{SQL_ERROR};
  SQLSMALLINT wholeLength = 0;
  SQLRETURN rc = lmoSQLErrorW(env, dbc, stmt, state, native, whole, kWholeMessageChars, &wholeLength);
  // The conversion also runs on SQL_NO_DATA, so the caller's state and message buffers are written
  // in that case too.
  if (qvOk(rc) || rc == SQL_NO_DATA) {
    // The state is copied as exactly five units into the caller's six-unit buffer.
    if (sqlState != nullptr) QvPutAppWide(state, 5, sqlState, 6);
    const WideOut w = QvPutAppWide(whole, -3, message, messageSize);
    if (messageLength != nullptr) *messageLength = qvClamp16(w.units);
    // Only a plain SQL_SUCCESS is raised to SQL_SUCCESS_WITH_INFO on a cut; SQL_NO_DATA and other
    // results pass through unchanged.
    if (qvDiagTextCut(w.units, messageSize) && rc == SQL_SUCCESS) rc = SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

QV_EXPORT SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState, SQLINTEGER* native,
                                      SQLWCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength) {
  return qvExport([&] { return qvAppErrorW(env, dbc, stmt, sqlState, native, message, messageSize, messageLength); });
}

// ---------------------------------------------------------------------------
// SQLGetDiagField

namespace {

// What a field's value is: SQLRETURN, SQLINTEGER, SQLLEN or text.
enum class FieldKind { Unknown, Return, Integer, Length, Text };

// Classifies a field identifier by the C type of its value. Unknown identifiers are refused in
// fieldValue, and text kinds take the string path in getDiagField.
FieldKind fieldKind(SQLSMALLINT id) {
  switch (id) {
    case SQL_DIAG_RETURNCODE:
      return FieldKind::Return;
    case SQL_DIAG_NUMBER:
    case SQL_DIAG_NATIVE:
    case SQL_DIAG_COLUMN_NUMBER:
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      return FieldKind::Integer;
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
    case SQL_DIAG_ROW_NUMBER:
      return FieldKind::Length;
    case SQL_DIAG_SQLSTATE:
    case SQL_DIAG_MESSAGE_TEXT:
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
    case SQL_DIAG_DYNAMIC_FUNCTION:
      return FieldKind::Text;
    default:
      return FieldKind::Unknown;
  }
}

// The fields only a statement has.
bool statementField(SQLSMALLINT id) {
  switch (id) {
    case SQL_DIAG_ROW_COUNT:
    case SQL_DIAG_CURSOR_ROW_COUNT:
    case SQL_DIAG_DYNAMIC_FUNCTION:
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
    case SQL_DIAG_ROW_NUMBER:
    case SQL_DIAG_COLUMN_NUMBER:
      return true;
    default:
      return false;
  }
}

// The SQLSTATEs whose subclass ODBC defines where the class is ISO's.
constexpr const wchar_t* kOdbcSubclasses[] = {
    L"01S00", L"01S01", L"01S02", L"01S06", L"01S07", L"07S01", L"08S01", L"21S01", L"21S02", L"25S01", L"25S02",
    L"25S03", L"42S01", L"42S02", L"42S11", L"42S12", L"42S21", L"42S22", L"HY095", L"HY097", L"HY098", L"HY099",
    L"HY100", L"HY101", L"HY105", L"HY107", L"HY109", L"HY110", L"HY111", L"HYT00", L"HYT01"};

// The document that defines the class (or the subclass) of a SQLSTATE:
// ODBC's own class IM and subclasses, ISO's CLI for the rest.
const wchar_t* origin(const wchar_t* state, bool subclass) {
  // The IM class answers "ODBC 3.0" for both the class and the subclass. For example, "08S01" gets
  // "ISO 9075" as its class origin but "ODBC 3.0" as its subclass origin, because its code is in
  // kOdbcSubclasses.
  if (state[0] == L'I' && state[1] == L'M') return L"ODBC 3.0";
  if (subclass)
    for (const wchar_t* s : kOdbcSubclasses)
      if (std::wcsncmp(s, state, 5) == 0) return L"ODBC 3.0";
  return L"ISO 9075";
}

// number holds the value of the Return, Integer and Length kinds; text holds the value of the Text
// kind.
struct FieldValue {
  int64_t number = 0;
  std::wstring text;
};

// The records of a handle, counted as SQLGetDiagRec reads them.
SQLRETURN countRecords(SQLSMALLINT type, SQLHANDLE handle, int64_t* count) {
  // The count is taken by reading records 1, 2, ... in full until a read is not ok. With three
  // records, reads 1 to 3 succeed and read 4 returns SQL_NO_DATA, so the count is 3.
  const QvWideScratch wholeBuffer(kWholeMessageChars);
  SQLWCHAR* whole = wholeBuffer.get();
  if (whole == nullptr) return SQL_ERROR;
  wchar_t state[6] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQL_SUCCESS;
  int64_t n = 0;
  // The count stops at INT16_MAX, because record numbers are SQLSMALLINT.
  while (n < INT16_MAX) {
    rc = qvWholeDiagRec(type, handle, static_cast<SQLSMALLINT>(n + 1), state, &native, whole, &length);
    if (!qvOk(rc)) break;
    ++n;
  }
  // Only SQL_NO_DATA ends the count normally; any other failure is returned, and *count is left
  // unset.
  if (rc != SQL_NO_DATA && !qvOk(rc)) return rc;
  *count = n;
  return SQL_SUCCESS;
}

// One field of a handle's diagnostics area, in the library's form.
SQLRETURN fieldValue(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT id, FieldValue* v) {
  // Resolves the handle to its error list, then answers the header fields directly and the record
  // fields from one full read of the record.
  LmoErrorList* list = nullptr;
  LmoDbc* dbc = nullptr;
  LmoStmt* stmt = nullptr;
  switch (type) {
    case SQL_HANDLE_ENV:
      if (LmoEnv* e = lmoLiveEnv(handle)) list = &e->errors;
      break;
    case SQL_HANDLE_DBC:
      dbc = lmoLiveDbc(handle);
      if (dbc != nullptr) {
        list = &dbc->errors;
      } else if (statementField(id) && (stmt = lmoLiveStmt(handle)) != nullptr) {
        // iODBC asks a statement's SQL_DIAG_ROW_COUNT under the
        // connection's handle type.
        dbc = lmoLiveDbc(stmt->dbc);
        // A statement found under a connection handle is served from its own list, and only while
        // its connection is live.
        if (dbc != nullptr) list = &stmt->errors;
      }
      break;
    case SQL_HANDLE_STMT:
      stmt = lmoLiveStmt(handle);
      dbc = stmt != nullptr ? lmoLiveDbc(stmt->dbc) : nullptr;
      if (dbc != nullptr) list = &stmt->errors;
      break;
    default:
      TR_TRACE(kSrc, htrODBC, 2, "SQLGetDiagField: Unsupported handle type: %hd", type);
      return SQL_ERROR;
  }
  // A handle that is null, dead, or has a dead connection yields SQL_INVALID_HANDLE.
  if (list == nullptr) return SQL_INVALID_HANDLE;
  // Identifiers that are unknown, or that belong only to statements and are asked of a handle with
  // no statement, fail with SQL_ERROR.
  if (fieldKind(id) == FieldKind::Unknown || (statementField(id) && stmt == nullptr)) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetDiagField: Invalid diagnostic identifier %hd for handle type %hd", id, type);
    return SQL_ERROR;
  }
  // Header fields are answered here, and record is ignored for them.
  switch (id) {
    case SQL_DIAG_RETURNCODE:
      // Kept where no driver manager keeps it (qvKeepsReturns); SQL_SUCCESS
      // before any call on the handle.
      v->number = list->returnCode.load(std::memory_order_relaxed);
      return SQL_SUCCESS;
    case SQL_DIAG_NUMBER:
      // SQL_DIAG_NUMBER counts the records with the same reads SQLGetDiagRec makes, so the two
      // always agree.
      return countRecords(type, handle, &v->number);
    case SQL_DIAG_ROW_COUNT:
      // The rows an UPDATE, INSERT or DELETE touched, as SQLRowCount gives
      // them; -1 where the server did not tell.
      return QvRunOnStatement(stmt, [&]() -> int16_t {
        const RDA_CliHSTMT* r = stmt->rdaStmt;
        // For example, an UPDATE that touched 7 rows gives 7, while a result of any other kind
        // gives -1.
        v->number = r != nullptr && r->resultKind == RDA_CLI_RESULT_ROWCOUNT ? static_cast<int64_t>(r->rowCount) : -1;
        return SQL_SUCCESS;
      });
    case SQL_DIAG_CURSOR_ROW_COUNT:
      v->number = -1;  // a cursor's rows are not known before they are read
      return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION:
      // The value is left as the empty text of a default FieldValue.
      return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
      v->number = SQL_DIAG_UNKNOWN_STATEMENT;
      return SQL_SUCCESS;
    default:
      break;
  }
  // Record fields need a record number of at least 1.
  if (record < 1) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetDiagField: Invalid record number: %hd", record);
    return SQL_ERROR;
  }
  const QvWideScratch wholeBuffer(kWholeMessageChars);
  SQLWCHAR* whole = wholeBuffer.get();
  if (whole == nullptr) return SQL_ERROR;
  wchar_t state[6] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // A record past the last one returns a non-ok code here, and that code is passed back unchanged
  // below.
  const SQLRETURN rc = qvWholeDiagRec(type, handle, record, state, &native, whole, &length);
  if (qvOk(rc)) {
    switch (id) {
      case SQL_DIAG_SQLSTATE: v->text = state; break;
      case SQL_DIAG_NATIVE: v->number = native; break;
      case SQL_DIAG_MESSAGE_TEXT: v->text = whole; break;
      case SQL_DIAG_CLASS_ORIGIN: v->text = origin(state, false); break;
      case SQL_DIAG_SUBCLASS_ORIGIN: v->text = origin(state, true); break;
      case SQL_DIAG_ROW_NUMBER: v->number = SQL_ROW_NUMBER_UNKNOWN; break;
      case SQL_DIAG_COLUMN_NUMBER: v->number = SQL_COLUMN_NUMBER_UNKNOWN; break;
      case SQL_DIAG_CONNECTION_NAME:
      case SQL_DIAG_SERVER_NAME:
        // The connection's server, and its data source as SQLGetInfo
        // (SQL_DATA_SOURCE_NAME) names it; none for an environment.
        if (dbc != nullptr)
          QvRunOnConnection(dbc, [&]() -> int16_t {
            // The names are read inside QvRunOnConnection rather than directly from dbc.
            v->text = id == SQL_DIAG_SERVER_NAME ? dbc->dataSourceName : dbc->serverName;
            return SQL_SUCCESS;
          });
        break;
      default: break;
    }
  }
  // SQL_SUCCESS_WITH_INFO from the read becomes SQL_SUCCESS, because getDiagField goes on only
  // when the result is exactly SQL_SUCCESS.
  return qvOk(rc) ? SQL_SUCCESS : rc;
}

// SQLGetDiagField in the application's form: `unit` 1 for narrow text, 2 or
// 4 for wide text (BufferLength and *StringLength in bytes). A text cut is
// told by the result; the call posts no record of its own.
SQLRETURN getDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT id, SQLPOINTER info,
                       SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, int32_t unit) {
  const FieldKind kind = fieldKind(id);
  // A negative buffer length fails only for text fields; numeric fields never read bufferLength.
  if (kind == FieldKind::Text && bufferLength < 0) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetDiagField: Invalid buffer length: %hd", bufferLength);
    return SQL_ERROR;
  }
  FieldValue v;
  const SQLRETURN rc = fieldValue(type, handle, record, id, &v);
  // SQL_NO_DATA, SQL_INVALID_HANDLE and errors are returned with nothing written to info or
  // stringLength.
  if (rc != SQL_SUCCESS) return rc;
  switch (kind) {
    case FieldKind::Return:
      // A null info still returns SQL_SUCCESS; the value is simply not stored.
      if (info != nullptr) *static_cast<SQLRETURN*>(info) = static_cast<SQLRETURN>(v.number);
      return SQL_SUCCESS;
    case FieldKind::Integer:
      if (info != nullptr) *static_cast<SQLINTEGER*>(info) = static_cast<SQLINTEGER>(v.number);
      return SQL_SUCCESS;
    case FieldKind::Length:
      if (info != nullptr) *static_cast<SQLLEN*>(info) = static_cast<SQLLEN>(v.number);
      return SQL_SUCCESS;
    default:
      break;
  }
  int64_t units = 0;
  int64_t room = bufferLength;
  if (unit == 1) {
    units = qvPutNarrow(v.text.c_str(), -3, static_cast<SQLCHAR*>(info), bufferLength, nullptr);
  } else {
    // The byte length becomes a count of units. For example, 11 bytes with unit 2 gives room 5,
    // and the odd byte is left unused.
    room = bufferLength / unit;
    // unit 2 writes the application's UTF-16 form, and unit 4 writes wchar_t directly.
    units = (unit == 2 ? QvPutAppWide(v.text.c_str(), -3, info, room)
                       : QvPutWide(v.text.c_str(), -3, static_cast<wchar_t*>(info), room))
                .units;
  }
  // The length is reported in bytes. For example, 30 UTF-16 units are reported as 60, clamped to
  // SQLSMALLINT.
  if (stringLength != nullptr) *stringLength = qvClamp16(units * unit);
  // The cut is judged in units against room, so the byte length reported can exceed bufferLength.
  return qvDiagTextCut(units, room) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace

SQLRETURN lmoSQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT id,
                             SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
  return qvTraced(QVPrntSQLGetDiagField, [&] {
    // The narrow form works in one-byte units, so bufferLength and *stringLength count characters.
    return getDiagField(type, handle, record, id, info, bufferLength, stringLength, 1);
  }, type, handle, record, id, info, bufferLength, stringLength);
}

SQLRETURN lmoSQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT id,
                              SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
  return qvTraced(QVPrntSQLGetDiagFieldW, [&] {
    // The unit is sizeof(SQLWCHAR), the width of the internal wide form.
    return getDiagField(type, handle, record, id, info, bufferLength, stringLength, sizeof(SQLWCHAR));
  }, type, handle, record, id, info, bufferLength, stringLength);
}

QV_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT id,
                                            SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
  // A diagnostic field is read through qvExport, not qvExportOn, like SQLError.
  return qvExport([&] { return lmoSQLGetDiagField(type, handle, record, id, info, bufferLength, stringLength); });
}

// Byte lengths of the application's wide form.
QV_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT id,
                                             SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
  return qvExport([&] {
    // When the application's wide form is not UTF-16, it is read through lmoSQLGetDiagFieldW.
    // Otherwise it is read with unit 2, still traced with the wide printer.
    if (!QvWideIsUtf16()) return lmoSQLGetDiagFieldW(type, handle, record, id, info, bufferLength, stringLength);
    return qvTraced(QVPrntSQLGetDiagFieldW, [&] {
      return getDiagField(type, handle, record, id, info, bufferLength, stringLength, 2);
    }, type, handle, record, id, info, bufferLength, stringLength);
  });
}
