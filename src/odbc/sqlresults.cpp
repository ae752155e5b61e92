// Exports of the result area: binding, fetching and describing columns.
#include <algorithm>

#include "common/qvunicode.h"
#include "src/odbc/cores.h"
#include "src/odbc/exports.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcwide.h"
#include "src/odbc/odbcwidebuf.h"
#include "src/odbc/qvprnt.h"
#include "src/rdaclient/rdacli_column.h"

namespace {

// Wide name buffer size used only when the caller passes a negative buffer length; that length is
// still forwarded, so the core rejects the call while the scratch stays small.
constexpr SQLSMALLINT kNameChars = 129;         // the wide name buffer behind SQLDescribeCol
// Fixed stack buffer for the narrow SQLColAttributes path; the core gets its size in bytes, 128 *
// sizeof(SQLWCHAR), not in characters.
constexpr SQLSMALLINT kAttributeChars = 128;    // the wide text buffer behind SQLColAttributes
// Smallest scratch the whole-read paths allocate, whatever the caller's buffer, so a short caller
// buffer still receives a full read that is then cut.
constexpr int64_t kWholeTextChars = 1024;       // room for a whole name or attribute text



// The direct road's cores of the counting calls. The road has emptied the
// statement's records: with its client statement live and a place for the
// answer, the client answers at once.
int16_t numResultColsCore(LmoStmt* s, RDA_CliHSTMT* liveClient, void* columns) {
  // Answers straight from the client only when the handle given is the statement's own client
  // statement and there is somewhere to store the count. A null handle, a different handle or a
  // null pointer all go to QVSQLNumResultColsOn, which still receives liveClient.
  if (liveClient != nullptr && liveClient == s->rdaStmt && columns != nullptr)
    return static_cast<int16_t>(rda_cliNumResultColsOn(liveClient, static_cast<int16_t*>(columns)));
  return QVSQLNumResultColsOn(s, static_cast<int16_t*>(columns), liveClient);
}
// Same pattern as numResultColsCore, with the row count written as a 64-bit value.
int16_t rowCountCore(LmoStmt* s, RDA_CliHSTMT* liveClient, void* rows) {
  if (liveClient != nullptr && liveClient == s->rdaStmt && rows != nullptr)
    return static_cast<int16_t>(rda_cliRowCountOn(liveClient, static_cast<int64_t*>(rows)));
  return QVSQLRowCountOn(s, static_cast<int64_t*>(rows), liveClient);
}

// The column attributes whose value is text.
bool textAttribute(SQLUSMALLINT attribute) {
  // Decides which attributes are converted as strings: lmoSQLColAttributes narrows only these, and
  // qvAppColAttributesW routes only these through its scratch buffer. Every other attribute is
  // treated as numeric or passed through unchanged.
  switch (attribute) {
    case SQL_COLUMN_NAME: case SQL_COLUMN_TYPE_NAME: case SQL_COLUMN_TABLE_NAME: case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME: case SQL_COLUMN_LABEL:
      return true;
    default:
      return false;
  }
}

}  // namespace

SQLRETURN lmoSQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* indicator) {
  // The C type is mapped before dispatch. Every argument is then passed by address, or as the
  // caller's own pointer, to the generic statement dispatcher.
  cType = qvOdbc2Type(cType);
  return qvOnStmt(stmt, QV_FN_BINDCOL, stmt, &column, &cType, value, &bufferLength, indicator);
}

SQLRETURN lmoSQLFetch(SQLHSTMT stmt) {
  // The fetch core ignores the client handle the dispatcher supplies and works from the statement
  // alone.
  return qvOnStmtDirect(nullptr, stmt, QV_FN_FETCH, [](LmoStmt* s, RDA_CliHSTMT*) { return QVSQLFetchOn(s); }, stmt);
}

SQLRETURN lmoSQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount,
                              SQLUSMALLINT* rowStatus) {
  return qvOnStmt(stmt, QV_FN_EXTENDEDFETCH, stmt, &orientation, &offset, rowCount, rowStatus);
}

SQLRETURN lmoSQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* indicator) {
  // The lambda captures by reference, so both the direct core and the argument list see the mapped
  // type, not the caller's original value.
  cType = qvOdbc2Type(cType);
  return qvOnStmtDirect(
      nullptr, stmt, QV_FN_GETDATA,
      [&](LmoStmt* s, RDA_CliHSTMT*) { return QVSQLGetDataOn(s, column, cType, value, bufferLength, indicator); }, stmt, &column,
      &cType, value, &bufferLength, indicator);
}

SQLRETURN lmoSQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* columns, QvCallState* call) {
  // The columns pointer is passed twice: once as the core's output slot and once among the
  // dispatched arguments.
  return qvOnStmtRoad(call, stmt, QV_FN_NUMRESULTCOLS, numResultColsCore, columns, stmt, columns);
}

SQLRETURN lmoSQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength,
                             SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                             SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  return qvOnStmt(stmt, QV_FN_DESCRIBECOL, stmt, &column, name, &bufferLength, nameLength, sqlType, columnSize,
                  decimalDigits, nullable);
}

SQLRETURN lmoSQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                            SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                            SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  // Trace phase 1 logs the call's inputs before any work. Phase 2 logs the final return code and
  // outputs.
  if (ODBCTrace != 0)
    QVPrntSQLDescribeCol(1, SQL_SUCCESS, stmt, column, name, bufferLength, nameLength, sqlType, columnSize,
                         decimalDigits, nullable);
  // The name is read whole (a buffer as large as the caller's, and at least
  // room for the longest name the server sends), so that it is cut only
  // where the caller's buffer ends. A negative length the core refuses.
  const int64_t chars = bufferLength < 0 ? kNameChars
                                         : std::min<int64_t>(std::max<int64_t>(bufferLength, kWholeTextChars) + 1,
                                                             INT16_MAX);
  // Worked sizes: bufferLength 50 gives max(50,1024)+1 = 1025 characters; 2000 gives 2001; 32767
  // gives 32768, capped to INT16_MAX. A negative length gives kNameChars.
  const QvWideScratch wideBuffer(chars);
  SQLWCHAR* wide = wideBuffer.get();
  SQLSMALLINT wideLength = 0;
  // A failed scratch allocation becomes SQL_ERROR without calling the core. A negative caller
  // length is forwarded unchanged, so the core reports it rather than receiving the scratch size.
  SQLRETURN rc = wide == nullptr ? SQLRETURN{SQL_ERROR}
                                 : lmoSQLDescribeColW(stmt, column, wide, bufferLength < 0 ? bufferLength : qvClamp16(chars),
                                                      &wideLength, sqlType, columnSize, decimalDigits, nullable);
  if (qvOk(rc)) {
    bool cut = false;
    // -3 is SQL_NTS: the wide name is read up to its terminator. The return value is its full
    // narrow length even when the copy into the caller's buffer is cut, and that full length is
    // what the caller sees.
    const int64_t whole = qvPutNarrow(wide, -3, name, bufferLength, &cut);
    if (nameLength != nullptr) *nameLength = qvClamp16(whole);
    // The return code is passed with the cut flag to qvCutResult, so the result can reflect
    // truncation that happened here rather than in the core.
    rc = qvCutResult(rc, cut, nullptr, stmt);
  }
  if (ODBCTrace != 0)
    QVPrntSQLDescribeCol(2, rc, stmt, column, name, bufferLength, nameLength, sqlType, columnSize, decimalDigits,
                         nullable);
  return rc;
}

SQLRETURN lmoSQLColAttributesW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER text,
                               SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  return qvOnStmt(stmt, QV_FN_COLATTRIBUTES, stmt, &column, &attribute, text, &bufferLength, textLength, number);
}

SQLRETURN lmoSQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  if (ODBCTrace != 0)
    QVPrntSQLColAttributes(1, SQL_SUCCESS, stmt, column, attribute, text, bufferLength, textLength, number);
  // Read back up to the terminator the core writes: only the ends are set
  // beforehand.
  SQLWCHAR wide[kAttributeChars];
  // With wide[0] cleared, a core that writes no text reads back as an empty string. The last
  // element guarantees a terminator inside the array.
  wide[0] = 0;
  wide[kAttributeChars - 1] = 0;
  SQLSMALLINT wideLength = 0;
  // The fixed buffer is used whatever the caller's bufferLength; the caller's length applies only
  // when copying out narrowed text.
  SQLRETURN rc = lmoSQLColAttributesW(stmt, column, attribute, wide, kAttributeChars * sizeof(SQLWCHAR), &wideLength,
                                      number);
  if (qvOk(rc)) {
    // Only text attributes are narrowed into the caller's buffer. For the others, text is never
    // written here; the value comes through number, and textLength is copied from the core.
    if (textAttribute(attribute)) {
      bool cut = false;
      const int64_t whole = qvPutNarrow(wide, -3, static_cast<SQLCHAR*>(text), bufferLength, &cut);
      if (textLength != nullptr) *textLength = qvClamp16(whole);
      rc = qvCutResult(rc, cut, nullptr, stmt);
    } else if (textLength != nullptr) {
      *textLength = wideLength;
    }
  }
  if (ODBCTrace != 0) QVPrntSQLColAttributes(2, rc, stmt, column, attribute, text, bufferLength, textLength, number);
  return rc;
}

SQLRETURN lmoSQLRowCount(SQLHSTMT stmt, SQLLEN* rows, QvCallState* call) {
  return qvOnStmtRoad(call, stmt, QV_FN_ROWCOUNT, rowCountCore, rows, stmt, rows);
}

SQLRETURN lmoSQLMoreResults(SQLHSTMT stmt) { return qvOnStmt(stmt, QV_FN_MORERESULTS, stmt); }

QV_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                       SQLLEN bufferLength, SQLLEN* indicator) {
  // Each export passes its statement handle and type to qvExportOn, which runs the lambda. Most
  // lambdas call a qvApp routine rather than the lmo function directly.
  return qvExportOn(SQL_HANDLE_STMT, stmt,
                    [&] { return qvAppBindCol(stmt, column, cType, value, bufferLength, indicator); });
}
QV_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return qvAppFetch(stmt); });
}
QV_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                             SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
  return qvExportOn(SQL_HANDLE_STMT, stmt,
                    [&] { return qvAppExtendedFetch(stmt, orientation, offset, rowCount, rowStatus); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                       SQLLEN bufferLength, SQLLEN* indicator) {
  return qvExportOn(SQL_HANDLE_STMT, stmt,
                    [&] { return qvAppGetData(stmt, column, cType, value, bufferLength, indicator); });
}
QV_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* columns) {
  // qvExportCallOn supplies a call state that is forwarded to the road dispatcher, the same way
  // lmoSQLNumResultCols forwards its call argument.
  return qvExportCallOn(SQL_HANDLE_STMT, stmt, [&](QvCallState* call) {
    return qvOnStmtRoad(call, stmt, QV_FN_NUMRESULTCOLS, numResultColsCore, columns, stmt, columns);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                           SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                                           SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    return lmoSQLDescribeCol(stmt, column, name, bufferLength, nameLength, sqlType, columnSize, decimalDigits,
                             nullable);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                                            SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // When the wide form is not UTF-16, or there is no name buffer, the core's output goes
    // straight to the caller without a scratch read.
    if (!QvWideIsUtf16() || name == nullptr)
      return lmoSQLDescribeColW(stmt, column, name, bufferLength, nameLength, sqlType, columnSize, decimalDigits,
                                nullable);
    // There is no upper cap here: bufferLength 32767 gives 32768, which qvClamp16 reduces when it
    // is passed. A negative length gives 1025.
    const int64_t chars = std::max<int64_t>(bufferLength, kWholeTextChars) + 1;
    const QvWideScratch wholeBuffer(chars);
    SQLWCHAR* whole = wholeBuffer.get();
    if (whole == nullptr) return SQLRETURN{SQL_ERROR};
    SQLSMALLINT wholeLength = 0;
    SQLRETURN rc = lmoSQLDescribeColW(stmt, column, whole, qvClamp16(chars), &wholeLength, sqlType, columnSize,
                                      decimalDigits, nullable);
    if (qvOk(rc)) {
      // Copies the terminated scratch name into the caller's wide buffer. units is the full name
      // length, and truncated records whether the caller's buffer was too small.
      const WideOut w = QvPutAppWide(whole, -3, name, bufferLength);
      if (nameLength != nullptr) *nameLength = qvClamp16(w.units);
      rc = qvCutResult(rc, w.truncated, nullptr, stmt);
    }
    return rc;
  });
}
QV_EXPORT SQLRETURN SQL_API SQLColAttributes(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                                             SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength,
                                             SQLLEN* number) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    return lmoSQLColAttributes(stmt, column, attribute, text, bufferLength, textLength, number);
  });
}
SQLRETURN qvAppColAttributesW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  // Only text attributes with a buffer and a UTF-16 wide form use the scratch path; every other
  // call is forwarded with the caller's byte length untouched.
  if (!QvWideIsUtf16() || text == nullptr || !textAttribute(attribute))
    return lmoSQLColAttributesW(stmt, column, attribute, text, bufferLength, textLength, number);
  // bufferLength is in bytes, so an odd byte is dropped: 21 bytes gives 10 units. A zero or
  // negative length gives 0 units.
  const int64_t units = bufferLength > 0 ? bufferLength / 2 : 0;
  // The cap keeps the byte size within 16 bits: with 2-byte SQLWCHAR that is 16383 characters, or
  // 32766 bytes. Example: 10 units gives 1025 characters, passed as 2050 bytes.
  const int64_t chars = std::min<int64_t>(std::max<int64_t>(units, kWholeTextChars) + 1, 32767 / sizeof(SQLWCHAR));
  const QvWideScratch wholeBuffer(chars);
  SQLWCHAR* whole = wholeBuffer.get();
  if (whole == nullptr) return SQLRETURN{SQL_ERROR};
  SQLSMALLINT wholeBytes = 0;
  SQLRETURN rc = lmoSQLColAttributesW(stmt, column, attribute, whole, qvClamp16(chars * sizeof(SQLWCHAR)),
                                      &wholeBytes, number);
  if (qvOk(rc)) {
    // The copy limit is in units, not the caller's byte count, so the converted output fits the
    // halved buffer.
    const WideOut w = QvPutAppWide(whole, -3, text, units);
    // The reported length is converted back to bytes, two per unit. It is the full text length,
    // not the part that was copied.
    if (textLength != nullptr) *textLength = qvClamp16(w.units * 2);
    rc = qvCutResult(rc, w.truncated, nullptr, stmt);
  }
  return rc;
}

// Byte counts: UTF-16 units are two bytes each.
QV_EXPORT SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                                              SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength,
                                              SQLLEN* number) {
  // This export delegates to qvAppColAttributesW, so UTF-16 text attributes take the scratch path
  // above.
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    return qvAppColAttributesW(stmt, column, attribute, text, bufferLength, textLength, number);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* rows) {
  return qvExportCallOn(SQL_HANDLE_STMT, stmt, [&](QvCallState* call) {
    return qvOnStmtRoad(call, stmt, QV_FN_ROWCOUNT, rowCountCore, rows, stmt, rows);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
  // More-results goes through the qvApp routine rather than lmoSQLMoreResults.
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return qvAppMoreResults(stmt); });
}
