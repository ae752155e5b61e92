// Exports of the statement area: prepare, execute, parameters, data at
// execution and cursor names.
#include <algorithm>
#include <cstdlib>

#include "common/qvunicode.h"
#include "src/odbc/exports.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcwide.h"
#include "src/odbc/odbcwidebuf.h"
#include "src/odbc/qvprnt.h"
#include "src/runtime/gutrace.h"

namespace {

// Source tag that this file's TR_TRACE calls report under.
constexpr const char* kSrc = "src/sqlstmt";
// The wide buffers in lmoSQLGetCursorNameW and SQLGetCursorNameW hold one unit more than this,
// leaving room for a terminator after a full 200-character name.
constexpr SQLSMALLINT kCursorNameBytes = 200;  // the narrow buffer behind SQLGetCursorNameW
// Stack buffer for the narrow cursor name in lmoSQLSetCursorNameW. A longer conversion comes back
// in a heap block, which the spill flag marks.
constexpr int32_t kSetCursorNameBytes = 128;



// A narrow SQL text widened for the wide body.
template <class Body>
SQLRETURN narrowSql(SQLCHAR* text, SQLINTEGER length, Body body) {
  // A length that runs past the text's end: the core refuses it, and
  // nothing beyond the end is read.
  if (lmoTextEndsEarly(text, length, 1)) {
    // The caller's length goes to the body unchanged, so the refusal rests on the length alone and
    // an empty text is all the body can read.
    SQLWCHAR none[1] = {0};
    return body(none, length);
  }
  // wide is a local, so the converted text it hands to body is used only for the length of that
  // call.
  NarrowIn wide(text, length, true);
  // A failed conversion ends here with SQL_ERROR, and body is never called.
  if (wide.failed()) {
    TR_TRACE(kSrc, htrODBC, 2, "Can't allocate memory for wide-character SQL string");
    return SQL_ERROR;
  }
  // The converted length is clamped to the SQLINTEGER range that the wide entry takes.
  return body(wide.text(), qvClamp32(wide.length()));
}

}  // namespace

// Wide prepare goes straight to the statement's QV_FN_PREPARE entry, with the length passed by
// address. Both encodings end up here.
SQLRETURN lmoSQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return qvOnStmt(stmt, QV_FN_PREPARE, stmt, text, &length);
}

// The narrow text is widened by narrowSql and then takes the wide path, so the core sees a single
// encoding.
SQLRETURN lmoSQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return narrowSql(text, length, [&](SQLWCHAR* w, SQLINTEGER l) { return lmoSQLPrepareW(stmt, w, l); });
}

SQLRETURN lmoSQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return qvOnStmt(stmt, QV_FN_EXECDIRECT, stmt, text, &length);
}

// With tracing on, the narrow call is traced twice: phase 1 before the call with SQL_SUCCESS, and
// phase 2 after it with the real result.
SQLRETURN lmoSQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  if (ODBCTrace != 0) QVPrntSQLExecDirect(1, SQL_SUCCESS, stmt, text, length);
  const SQLRETURN rc =
      narrowSql(text, length, [&](SQLWCHAR* w, SQLINTEGER l) { return lmoSQLExecDirectW(stmt, w, l); });
  if (ODBCTrace != 0) QVPrntSQLExecDirect(2, rc, stmt, text, length);
  return rc;
}

// Execute passes only the statement, so it runs whatever was prepared on it before.
SQLRETURN lmoSQLExecute(SQLHSTMT stmt) { return qvOnStmt(stmt, QV_FN_EXECUTE, stmt); }

SQLRETURN lmoSQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT cType,
                              SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                              SQLLEN bufferLength, SQLLEN* indicator) {
  // Both type codes pass through qvOdbc2Type before they reach the core. The scalar arguments go
  // by address, while value and indicator go as the caller's pointers.
  cType = qvOdbc2Type(cType);
  sqlType = qvOdbc2Type(sqlType);
  return qvOnStmt(stmt, QV_FN_BINDPARAMETER, stmt, &parameter, &ioType, &cType, &sqlType, &columnSize,
                  &decimalDigits, value, &bufferLength, indicator);
}

SQLRETURN lmoSQLParamData(SQLHSTMT stmt, SQLPOINTER* value) { return qvOnStmt(stmt, QV_FN_PARAMDATA, stmt, value); }

// The length goes by address, like every other scalar in these forwards.
SQLRETURN lmoSQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
  return qvOnStmt(stmt, QV_FN_PUTDATA, stmt, data, &length);
}

SQLRETURN lmoSQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) { return qvOnStmt(stmt, QV_FN_NUMPARAMS, stmt, count); }

SQLRETURN lmoSQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT* sqlType, SQLULEN* size,
                              SQLSMALLINT* decimals, SQLSMALLINT* nullable) {
  return qvOnStmt(stmt, QV_FN_DESCRIBEPARAM, stmt, &parameter, sqlType, size, decimals, nullable);
}

SQLRETURN lmoSQLParamAttributes(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT first, SQLSMALLINT second,
                                SQLLEN length, SQLSMALLINT third, SQLPOINTER value, SQLPOINTER indicator) {
  return qvOnStmt(stmt, QV_FN_PARAMATTRIBUTES, stmt, &parameter, &first, &second, &length, &third, value, indicator);
}

SQLRETURN lmoSQLGetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength) {
  return qvOnStmt(stmt, QV_FN_GETCURSORNAME, stmt, name, &bufferLength, nameLength);
}

// The name is fetched narrow into a 200-byte buffer and widened, then the wide form is written
// into the caller's buffer. The call is traced before and after.
SQLRETURN lmoSQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength) {
  if (ODBCTrace != 0) QVPrntSQLGetCursorNameW(1, SQL_SUCCESS, stmt, name, bufferLength, nameLength);
  SQLCHAR narrow[kCursorNameBytes] = {0};
  SQLSMALLINT narrowLength = 0;
  // The narrow buffer holds 200 bytes, whatever the caller's size.
  const SQLSMALLINT asked = std::min(bufferLength, kCursorNameBytes);
  // With bufferLength 500, asked is 200. With bufferLength 10, asked is 10, so the narrow call
  // itself cuts the name.
  SQLRETURN rc = lmoSQLGetCursorName(stmt, narrow, asked, &narrowLength);
  if (qvOk(rc)) {
    wchar_t wide[kCursorNameBytes + 1];
    // The whole narrow buffer is widened into at most 201 units, and chars is the count produced.
    const int32_t chars = QvWidenText(reinterpret_cast<char*>(narrow), -3, wide, kCursorNameBytes + 1);
    // QvPutWide copies into the caller's buffer up to bufferLength and reports the units written
    // and whether the copy was cut.
    const WideOut w = QvPutWide(wide, chars, name, bufferLength);
    // A name the narrow call had to cut counts whole.
    if (nameLength != nullptr) *nameLength = narrowLength >= asked ? narrowLength : qvClamp16(w.units);
    // A cut wide copy turns rc into the truncation result for the statement.
    rc = qvCutResult(rc, w.truncated, nullptr, stmt);
  }
  if (ODBCTrace != 0) QVPrntSQLGetCursorNameW(2, rc, stmt, name, bufferLength, nameLength);
  return rc;
}

SQLRETURN lmoSQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length) {
  return qvOnStmt(stmt, QV_FN_SETCURSORNAME, stmt, name, &length);
}

// The wide name is converted to multibyte and then set through the narrow entry as a terminated
// string, with tracing before and after.
SQLRETURN lmoSQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length) {
  if (ODBCTrace != 0) QVPrntSQLSetCursorNameW(1, SQL_SUCCESS, stmt, name, length);
  SQLRETURN rc = SQL_ERROR;
  // A non-null name with a negative length other than SQL_NTS is the one case that skips
  // conversion.
  if (name != nullptr && length < 0 && length != SQL_NTS) {
    // Refused by the core; nothing of the name is read.
    rc = lmoSQLSetCursorName(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("")), length);
  } else {
    // A name too long for the buffer goes whole, for the client to refuse,
    // rather than cut to another name.
    char narrow[kSetCursorNameBytes] = {0};
    // spill is set by the conversion. A non-zero value means whole is a separate heap block that
    // has to be released with std::free.
    int32_t spill = 0;
    // whole points either into narrow or to a larger block that holds the full converted name.
    char* whole = QvSQLCnvrtWideCharToMultiBytes(name, length, narrow, kSetCursorNameBytes, &spill);
    // If the conversion fails for a non-null name, rc stays SQL_ERROR and the core is not called.
    // A null name still reaches the core.
    if (whole != nullptr || name == nullptr)
      rc = lmoSQLSetCursorName(stmt, whole != nullptr && whole[0] != '\0' ? reinterpret_cast<SQLCHAR*>(whole) : nullptr,
                               SQL_NTS);
    if (spill != 0) std::free(whole);
  }
  if (ODBCTrace != 0) QVPrntSQLSetCursorNameW(2, rc, stmt, name, length);
  return rc;
}

// Declared ahead with the export attributes. The definition follows further down.
QV_EXPORT SQLRETURN SQL_API SQLParamAttributes(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT first,
                                               SQLSMALLINT second, SQLLEN length, SQLSMALLINT third, SQLPOINTER value,
                                               SQLPOINTER indicator);

// Each export runs its work inside qvExportOn, keyed by SQL_HANDLE_STMT and the statement handle.
QV_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLPrepare(stmt, text, length); });
}
// When the application's wide text is UTF-16 and the length runs past its end, counted in 2-byte
// units, an empty text with the original length goes to the core to be refused.
QV_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    SQLWCHAR none[1] = {0};
    if (QvWideIsUtf16() && lmoTextEndsEarly(text, length, 2)) return lmoSQLPrepareW(stmt, none, length);
    // WideIn converts the application's wide text for the internal wide entry. Failure gives
    // SQL_ERROR without calling the core.
    WideIn w(text, length);
    return w.failed() ? SQLRETURN{SQL_ERROR} : lmoSQLPrepareW(stmt, w.text(), qvClamp32(w.length()));
  });
}
QV_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  // Narrow execute direct goes through qvAppExecDirect rather than lmoSQLExecDirect.
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return qvAppExecDirect(stmt, text, length); });
}
// This uses the same past-the-end length check and conversion as SQLPrepareW, but ends in
// qvAppExecDirectW.
QV_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    SQLWCHAR none[1] = {0};
    if (QvWideIsUtf16() && lmoTextEndsEarly(text, length, 2)) return qvAppExecDirectW(stmt, none, length);
    WideIn w(text, length);
    return w.failed() ? SQLRETURN{SQL_ERROR} : qvAppExecDirectW(stmt, w.text(), qvClamp32(w.length()));
  });
}
QV_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  // Execute, bind, param data and put data go through qvApp entries. The exports for parameter
  // counts, parameter descriptions and cursor names call the lmo functions directly.
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return qvAppExecute(stmt); });
}
QV_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType,
                                             SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                             SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                                             SQLLEN* indicator) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    return qvAppBindParameter(stmt, parameter, ioType, cType, sqlType, columnSize, decimalDigits, value,
                              bufferLength, indicator);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* value) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return qvAppParamData(stmt, value); });
}
QV_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return qvAppPutData(stmt, data, length); });
}
QV_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLNumParams(stmt, count); });
}
QV_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT* sqlType,
                                             SQLULEN* size, SQLSMALLINT* decimals, SQLSMALLINT* nullable) {
  return qvExportOn(SQL_HANDLE_STMT, stmt,
                    [&] { return lmoSQLDescribeParam(stmt, parameter, sqlType, size, decimals, nullable); });
}
QV_EXPORT SQLRETURN SQL_API SQLParamAttributes(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT first,
                                               SQLSMALLINT second, SQLLEN length, SQLSMALLINT third, SQLPOINTER value,
                                               SQLPOINTER indicator) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    return lmoSQLParamAttributes(stmt, parameter, first, second, length, third, value, indicator);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT bufferLength,
                                             SQLSMALLINT* nameLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLGetCursorName(stmt, name, bufferLength, nameLength); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                              SQLSMALLINT* nameLength) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // The converting path below runs only for UTF-16 application text with a non-null buffer.
    // Every other case is handled by the internal wide function alone.
    if (!QvWideIsUtf16() || name == nullptr) return lmoSQLGetCursorNameW(stmt, name, bufferLength, nameLength);
    wchar_t whole[kCursorNameBytes + 1];
    SQLSMALLINT wholeLength = 0;
    // The 201-unit size makes lmoSQLGetCursorNameW ask for min(201, 200) = 200 bytes, so the full
    // name is fetched before it is converted for the caller.
    SQLRETURN rc = lmoSQLGetCursorNameW(stmt, whole, kCursorNameBytes + 1, &wholeLength);
    if (qvOk(rc)) {
      const WideOut w = QvPutAppWide(whole, -3, name, bufferLength);
      // The reported length is the count of application units written, clamped to 16 bits.
      if (nameLength != nullptr) *nameLength = qvClamp16(w.units);
      rc = qvCutResult(rc, w.truncated, nullptr, stmt);
    }
    return rc;
  });
}
QV_EXPORT SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLSetCursorName(stmt, name, length); });
}
QV_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // The application's wide name is converted first. Failure gives SQL_ERROR, and the converted
    // length is clamped to SQLSMALLINT.
    WideIn w(name, length);
    return w.failed() ? SQLRETURN{SQL_ERROR} : lmoSQLSetCursorNameW(stmt, w.text(), qvClamp16(w.length()));
  });
}
