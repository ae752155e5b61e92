// Exports of the information and option area.
#include <cstring>

#include "src/odbc/cores.h"
#include "src/odbc/exports.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcwide.h"
#include "src/odbc/qvprnt.h"

namespace {

// Also the element count of the wide copy in lmoSQLGetInfoW and of the UTF-16 staging in
// SQLGetInfoW, so a text answer meets the same limit at each stage.
constexpr SQLSMALLINT kInfoBytes = 1024;        // the narrow buffer behind SQLGetInfoW
// Given as the output size when a set option's wide text is converted, so the narrow text handed
// on holds at most this many bytes, terminator included.
constexpr int32_t kOptionChars = 129;           // the buffer behind a wide text option that is set
// What the core may write for a text option that is read: the database
// name of SQL_CURRENT_QUALIFIER, terminator included.
constexpr int32_t kOptionOutChars = kQvQualifierOutBytes;
// SQLGetConnectOption has no buffer length, so SQLGetConnectOptionW writes at most this many units
// into the caller's buffer for a text option.
constexpr int64_t kAppOptionUnits = 128;        // what a UTF-16 caller's option buffer is taken to hold

}  // namespace

// Decides which SQLGetInfo types answer with a string: the wide forms route those through a narrow
// buffer and widen them, and pass every other type through with the caller's buffer as it is. Both
// ranges include their ends.
bool qvIsTextInfoType(SQLUSMALLINT type) {
  if ((type >= 16 && type <= 21) || (type >= 36 && type <= 42)) return true;
  switch (type) {
    case 2: case 6: case 7: case 11: case 13: case 14: case 25: case 27: case 29: case 45: case 47: case 73: case 77:
    case 87: case 89: case 90: case 94: case 103: case 111: case 113: case 171: case 8192: case 8194: case 8195:
    case 8196: case 8198: case 10000: case 10002: case 10003: case 10004:
      return true;
    default:
      return false;
  }
}

// The connection options whose value is a pointer to text rather than an integer; the wide and
// ODBC 3 connection forms test this before converting anything.
bool qvIsTextConnectOption(SQLUSMALLINT option) {
  return option == SQL_OPT_TRACEFILE || option == SQL_TRANSLATE_DLL || option == SQL_CURRENT_QUALIFIER;
}

SQLRETURN lmoSQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                        SQLSMALLINT* length) {
  // With a connection the call is dispatched on it; with none, the core answers under the
  // driver-wide lock, traced as SQLGetInfo.
  if (dbc != nullptr) return qvOnDbc(dbc, QV_FN_GETINFO, dbc, &type, value, &bufferLength, length);
  return qvTraced(QVPrntSQLGetInfo, [&] {
    QvDriverLock lock;
    return QVSQLGetInfo(nullptr, type, value, bufferLength, length);
  }, dbc, type, value, bufferLength, length);
}

// Byte counts; the text answers are widened from the narrow ones.
SQLRETURN lmoSQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                         SQLSMALLINT* length) {
  // Phase 1 traces the arguments with SQL_SUCCESS in place of a result; phase 2 at the end gives
  // the real one.
  if (ODBCTrace != 0) QVPrntSQLGetInfoW(1, SQL_SUCCESS, dbc, type, value, bufferLength, length);
  SQLRETURN rc;
  // A negative length the core refuses, as it is.
  if (!qvIsTextInfoType(type) || bufferLength < 0) {
    // A numeric answer needs no conversion and is written straight into the caller's buffer.
    rc = lmoSQLGetInfo(dbc, type, value, bufferLength, length);
  } else {
    // Read back up to the terminator the core writes: only the ends are
    // set beforehand.
    char narrow[kInfoBytes];
    narrow[0] = '\0';
    narrow[kInfoBytes - 1] = '\0';
    SQLSMALLINT narrowLength = 0;
    // The core writes into the full fixed buffer rather than the caller's, so the text is cut only
    // past kInfoBytes - 1 bytes; narrowLength is the length the core reports.
    rc = lmoSQLGetInfo(dbc, type, narrow, kInfoBytes, &narrowLength);
    if (qvOk(rc)) {
      wchar_t wide[kInfoBytes];
      // -3 is SQL_NTS: the narrow text is read to its terminator, and at most kInfoBytes wide
      // characters come out.
      const int32_t chars = QvWidenText(narrow, -3, wide, kInfoBytes);
      // Caller's bytes as whole SQLWCHAR units, spare bytes unused: 10 bytes hold 5 two-byte units
      // or 2 four-byte ones. With no buffer or a zero length nothing is written, but the length is
      // still worked out.
      const int64_t units = value != nullptr && bufferLength > 0 ? bufferLength / sizeof(SQLWCHAR) : 0;
      const WideOut w = QvPutWide(wide, chars, value != nullptr ? static_cast<SQLWCHAR*>(value) : nullptr, units);
      // A text the narrow call had to cut counts whole.
      const int64_t whole = narrowLength > static_cast<SQLSMALLINT>(std::strlen(narrow)) ? narrowLength : w.units;
      // Reported in bytes: 20 units of a 2-byte SQLWCHAR give 40, passed through qvClamp16 for the
      // 16-bit output.
      if (length != nullptr) *length = qvClamp16(whole * static_cast<int64_t>(sizeof(SQLWCHAR)));
      // qvCutResult gets the core's result, whether the wide copy was cut and the connection the
      // call concerns; its answer replaces rc.
      rc = qvCutResult(rc, w.truncated, dbc, nullptr);
    }
  }
  if (ODBCTrace != 0) QVPrntSQLGetInfoW(2, rc, dbc, type, value, bufferLength, length);
  return rc;
}

SQLRETURN lmoSQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT id, SQLUSMALLINT* supported) {
  return qvOnDbc(dbc, QV_FN_GETFUNCTIONS, dbc, &id, supported);
}

SQLRETURN lmoSQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  return qvOnDbc(dbc, QV_FN_GETCONNECTOPTION, dbc, &option, value);
}

SQLRETURN lmoSQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  if (ODBCTrace != 0) QVPrntSQLGetConnectOptionW(1, SQL_SUCCESS, dbc, option, value);
  SQLRETURN rc;
  if (!qvIsTextConnectOption(option)) {
    rc = lmoSQLGetConnectOption(dbc, option, value);
  } else {
    // Zero-filled, so an option the core leaves unwritten widens to an empty text; sized to what
    // the core may write.
    char narrow[kOptionOutChars] = {0};
    rc = lmoSQLGetConnectOption(dbc, option, narrow);
    // ODBC 2 gives no buffer length here, so the caller's buffer is taken to hold kOptionOutChars
    // wide characters; on failure or a null buffer it is left untouched.
    if (qvOk(rc) && value != nullptr) QvWidenText(narrow, -3, static_cast<SQLWCHAR*>(value), kOptionOutChars);
  }
  if (ODBCTrace != 0) QVPrntSQLGetConnectOptionW(2, rc, dbc, option, value);
  return rc;
}

SQLRETURN lmoSQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  return qvOnDbc(dbc, QV_FN_SETCONNECTOPTION, dbc, &option, &value);
}

SQLRETURN lmoSQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  if (ODBCTrace != 0) QVPrntSQLSetConnectOptionW(1, SQL_SUCCESS, dbc, option, value);
  SQLRETURN rc;
  if (!qvIsTextConnectOption(option)) {
    rc = lmoSQLSetConnectOption(dbc, option, value);
  } else {
    char narrow[kOptionChars] = {0};
    // A text option's value is a pointer carried in the integer argument.
    const auto* text = reinterpret_cast<const SQLWCHAR*>(static_cast<uintptr_t>(value));
    QvSQLCnvrtWideCharToMultiBytes(text, SQL_NTS, narrow, kOptionChars, nullptr);
    // A null text stays null for the core rather than becoming the empty narrow buffer, so the
    // core sees what a narrow caller passing null would give.
    rc = lmoSQLSetConnectOption(dbc, option, text != nullptr ? reinterpret_cast<uintptr_t>(narrow) : 0);
  }
  if (ODBCTrace != 0) QVPrntSQLSetConnectOptionW(2, rc, dbc, option, value);
  return rc;
}

SQLRETURN lmoSQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
  return qvOnStmt(stmt, QV_FN_GETSTMTOPTION, stmt, &option, value);
}

// caller names the entry point the option is set for, as untracedSetStmtAttr passes
// SQLSetStmtAttr; it goes to the dispatch with the other arguments.
SQLRETURN lmoSQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value, const char* caller) {
  return qvOnStmt(stmt, QV_FN_SETSTMTOPTION, stmt, &option, &value, caller);
}

QV_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                                       SQLSMALLINT* length) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLGetInfo(dbc, type, value, bufferLength, length); });
}
// Byte counts: UTF-16 units are two bytes each.
QV_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                                        SQLSMALLINT* length) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    // Only an application whose wide text is UTF-16 gets a staged copy; otherwise, and for numeric
    // types or negative lengths, lmoSQLGetInfoW writes into the caller's buffer itself.
    if (!QvWideIsUtf16() || !qvIsTextInfoType(type) || bufferLength < 0)
      return lmoSQLGetInfoW(dbc, type, value, bufferLength, length);
    // One element more than the kInfoBytes wide characters lmoSQLGetInfoW can produce, both ends
    // zeroed before the read.
    SQLWCHAR whole[kInfoBytes + 1];
    whole[0] = 0;
    whole[kInfoBytes] = 0;
    SQLSMALLINT wholeBytes = 0;
    SQLRETURN rc = lmoSQLGetInfoW(dbc, type, whole, sizeof whole, &wholeBytes);
    if (qvOk(rc)) {
      // UTF-16 units are two bytes, so an 11-byte buffer holds 5; -3 reads the staged text to its
      // terminator.
      const WideOut w = QvPutAppWide(whole, -3, value, bufferLength > 0 ? bufferLength / 2 : 0);
      if (length != nullptr) *length = qvClamp16(w.units * 2);
      rc = qvCutResult(rc, w.truncated, dbc, nullptr);
    }
    return rc;
  });
}
QV_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT id, SQLUSMALLINT* supported) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLGetFunctions(dbc, id, supported); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLGetConnectOption(dbc, option, value); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    if (!QvWideIsUtf16() || !qvIsTextConnectOption(option) || value == nullptr)
      return lmoSQLGetConnectOptionW(dbc, option, value);
    // Staged in the library's wide form, sized as the narrow read is, then copied out in UTF-16
    // for the application.
    SQLWCHAR whole[kOptionOutChars] = {0};
    const SQLRETURN rc = lmoSQLGetConnectOptionW(dbc, option, whole);
    // rc stays the core's: the copy into the caller's buffer, bounded by kAppOptionUnits, does not
    // change it.
    if (qvOk(rc)) QvPutAppWide(whole, -3, value, kAppOptionUnits);
    return rc;
  });
}
QV_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLSetConnectOption(dbc, option, value); });
}
QV_EXPORT SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    if (!QvWideIsUtf16() || !qvIsTextConnectOption(option) || value == 0)
      return lmoSQLSetConnectOptionW(dbc, option, value);
    // WideIn converts the application's UTF-16 text, read to its terminator, into the library's
    // wide form; if that fails the core is never reached.
    WideIn w(reinterpret_cast<const void*>(static_cast<uintptr_t>(value)), SQL_NTS);
    if (w.failed()) return SQLRETURN{SQL_ERROR};
    return lmoSQLSetConnectOptionW(dbc, option, reinterpret_cast<uintptr_t>(w.text()));
  });
}
QV_EXPORT SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLGetStmtOption(stmt, option, value); });
}
QV_EXPORT SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLSetStmtOption(stmt, option, value); });
}
