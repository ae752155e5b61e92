// Exports of the connect area.
#include "common/qvunicode.h"
#include "src/odbc/exports.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcwide.h"
#include "src/runtime/gutrace.h"

namespace {

// Source tag that every trace in this file is filed under.
constexpr const char* kSrc = "src/sqlconnect";
// The scratch buffers below hold this many units plus one, so a connect string of full length
// still has room for its terminator.
constexpr SQLSMALLINT kConnectOutChars = 16384;  // the longest connect string


// A driver or browse connect of a narrow caller: the wide body writes into
// a zeroed buffer of the longest connect string, which is then narrowed
// into the caller's buffer (a browse step that needs more attributes lists
// them there too).
template <class Body>
SQLRETURN narrowConnect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out, SQLSMALLINT outMax,
                        SQLSMALLINT* outLength, Body body) {
  // The narrow input is widened first; a failed conversion is traced as an allocation failure, and
  // the connection is never called.
  NarrowIn win(in, inLength);
  if (win.failed()) {
    TR_TRACE(kSrc, htrODBC, 2, "Can't allocate memory for wide-character string");
    return SQL_ERROR;
  }
  // A negative length is the wide body's to refuse.
  if (outMax < 0) return body(win.text(), qvClamp16(win.length()), nullptr, outMax, nullptr);
  // A fresh buffer is used on every call, so a failed connect leaves no state behind; it is
  // released at the end on every path past this point.
  SQLWCHAR* wout = QvAllocateWstr(kConnectOutChars + 1);
  if (wout == nullptr) return SQL_ERROR;
  SQLSMALLINT woutLength = 0;
  // The body is told kConnectOutChars units, which leaves the extra allocated unit for the
  // terminator. The wide length it reports in woutLength is not used afterwards: *outLength comes
  // from the narrowing below.
  SQLRETURN rc = body(win.text(), qvClamp16(win.length()), wout, kConnectOutChars, &woutLength);
  // SQL_NEED_DATA is converted as well, because a browse step that returns it carries its
  // attribute list in the output. Without it, that list would never reach the caller.
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NEED_DATA) {
    bool cut = false;
    // -3 is SQL_NTS, so the wide text is read up to its terminator. cut is set when outMax bytes
    // could not hold it.
    const int64_t whole = qvPutNarrow(wout, -3, out, outMax, &cut);
    // The length is clamped to the 16-bit range of SQLSMALLINT before it is stored.
    if (outLength != nullptr) *outLength = qvClamp16(whole);
    // A truncated copy is folded into rc through qvCutResult, on the connection handle.
    rc = qvCutResult(rc, cut, dbc, nullptr);
  }
  QvReleaseWstr(wout);
  return rc;
}

// A driver or browse connect of a UTF-16 caller: the body writes the whole
// connect string in 4-byte form, which is then converted into the caller's
// buffer.
template <class Body>
SQLRETURN utf16Connect(SQLHDBC dbc, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT outMax,
                       SQLSMALLINT* outLength, Body body) {
  // The caller's UTF-16 input is converted into the internal wide form before the body sees it.
  WideIn win(in, inLength);
  if (win.failed()) return SQL_ERROR;
  // With no output buffer, or a non-positive size, there is nothing to convert back. The caller's
  // own pointers go straight to the body, which checks the size.
  if (out == nullptr || outMax <= 0) return body(win.text(), qvClamp16(win.length()), out, outMax, outLength);
  SQLWCHAR* wout = QvAllocateWstr(kConnectOutChars + 1);
  if (wout == nullptr) return SQL_ERROR;
  SQLSMALLINT woutLength = 0;
  // Unlike the narrow path, the body is given the full allocated size, kConnectOutChars + 1.
  SQLRETURN rc = body(win.text(), qvClamp16(win.length()), wout, kConnectOutChars + 1, &woutLength);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NEED_DATA) {
    // -3 again means the converted string ends at its terminator. w.units is the length in the
    // caller's UTF-16 units, and truncated marks a cut at outMax.
    const WideOut w = QvPutAppWide(wout, -3, out, outMax);
    if (outLength != nullptr) *outLength = qvClamp16(w.units);
    rc = qvCutResult(rc, w.truncated, dbc, nullptr);
  }
  QvReleaseWstr(wout);
  return rc;
}

}  // namespace

// The scalar lengths are passed by address, next to the pointer arguments, to qvOnDbc under the
// QV_FN_CONNECT function id.
SQLRETURN lmoSQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user, SQLSMALLINT userLength,
                         SQLWCHAR* password, SQLSMALLINT passwordLength) {
  return qvOnDbc(dbc, QV_FN_CONNECT, dbc, dsn, &dsnLength, user, &userLength, password, &passwordLength);
}

// Narrow SQLConnect widens all three strings and calls the wide entry, tracing the call and its
// result under the calling thread's id.
SQLRETURN lmoSQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user, SQLSMALLINT userLength,
                        SQLCHAR* password, SQLSMALLINT passwordLength) {
  // The same tid tags both the "called" trace and the "returns" trace, so the two can be paired in
  // a log shared by threads.
  const unsigned long tid = static_cast<unsigned long>(QvGetThreadId());
  TR_TRACE(kSrc, htrODBC, 32, "[TID = %lX]:SQLConnect called:", tid);
  NarrowIn wdsn(dsn, dsnLength);
  NarrowIn wuser(user, userLength);
  NarrowIn wpassword(password, passwordLength);
  // If any one of the three conversions fails, the call ends here, before any connect attempt.
  if (wdsn.failed() || wuser.failed() || wpassword.failed()) {
    TR_TRACE(kSrc, htrODBC, 2, "Can't allocate memory for wide-character string");
    return SQL_ERROR;
  }
  // Each widened length is clamped to SQLSMALLINT, because the wide entry takes 16-bit lengths.
  const SQLRETURN rc = lmoSQLConnectW(dbc, wdsn.text(), qvClamp16(wdsn.length()), wuser.text(),
                                      qvClamp16(wuser.length()), wpassword.text(), qvClamp16(wpassword.length()));
  TR_TRACE(kSrc, htrODBC, 32, "[TID = %lX]:SQLConnect returns:%s", tid, MapRetCodeToStr(rc));
  return rc;
}

// window and completion are forwarded by address like the lengths; the prompting they control is
// left to the dispatched function.
SQLRETURN lmoSQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                               SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  return qvOnDbc(dbc, QV_FN_DRIVERCONNECT, dbc, window, in, &inLength, out, &outMax, outLength, &completion);
}

// The narrow driver connect reuses narrowConnect. Only the wide call differs, with window and
// completion captured by the lambda.
SQLRETURN lmoSQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                              SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  return narrowConnect(dbc, in, inLength, out, outMax, outLength,
                       [&](SQLWCHAR* wi, SQLSMALLINT wl, SQLWCHAR* wo, SQLSMALLINT wm, SQLSMALLINT* wol) {
                         return lmoSQLDriverConnectW(dbc, window, wi, wl, wo, wm, wol, completion);
                       });
}

// Browse connect goes through the same dispatch as a driver connect, with no window and no
// completion argument.
SQLRETURN lmoSQLBrowseConnectW(SQLHDBC dbc, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT outMax,
                               SQLSMALLINT* outLength) {
  return qvOnDbc(dbc, QV_FN_BROWSECONNECT, dbc, in, &inLength, out, &outMax, outLength);
}

SQLRETURN lmoSQLBrowseConnect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out, SQLSMALLINT outMax,
                              SQLSMALLINT* outLength) {
  return narrowConnect(dbc, in, inLength, out, outMax, outLength,
                       [&](SQLWCHAR* wi, SQLSMALLINT wl, SQLWCHAR* wo, SQLSMALLINT wm, SQLSMALLINT* wol) {
                         return lmoSQLBrowseConnectW(dbc, wi, wl, wo, wm, wol);
                       });
}

// The disconnect frees the connection's statements: the calls on them that
// come from now on are turned away (they answer at once, SQL_INVALID_HANDLE),
// and those under way end first, whatever order the threads meet in. (A
// driver manager frees its own statement records once the disconnect has
// succeeded: no call on them may still be in the driver then.)
SQLRETURN lmoSQLDisconnect(SQLHDBC dbc) {
  // rc starts as SQL_ERROR and is overwritten by qvDbcContext when it cannot find the connection's
  // context, so the early return below gives that code.
  SQLRETURN rc = SQL_ERROR;
  QvLiveHandle live;
  LmoTLS* ctx = qvDbcContext(dbc, &rc, &live);
  if (ctx == nullptr) return rc;
  // Statement calls are closed only when QvIsMultiThreaded() is nonzero. closed records whether
  // they were closed, so that only a call that closed them reopens them.
  const bool closed = QvIsMultiThreaded() != 0 && lmoCloseStatementCalls(ctx, ctx->closing);
  rc = qvDispatchLive(ctx, live, QV_FN_DISCONNECT, dbc);
  // They are reopened whatever rc the disconnect returned, so a failed disconnect leaves the
  // statements usable again.
  if (closed) lmoReopenStatementCalls(ctx->closing);
  return rc;
}

// Each export runs its body under qvExportOn with the connection handle type and the handle.
QV_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                                       SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
  return qvExportOn(SQL_HANDLE_DBC, dbc,
                    [&] { return lmoSQLConnect(dbc, dsn, dsnLength, user, userLength, password, passwordLength); });
}

// The application's wide strings are converted into the internal form before the shared wide entry
// is called.
QV_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                                        SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    WideIn wdsn(dsn, dsnLength);
    WideIn wuser(user, userLength);
    WideIn wpassword(password, passwordLength);
    // The explicit SQLRETURN gives this return the same type as the lmoSQLConnectW result, so the
    // lambda has a single return type.
    if (wdsn.failed() || wuser.failed() || wpassword.failed()) return SQLRETURN{SQL_ERROR};
    return lmoSQLConnectW(dbc, wdsn.text(), qvClamp16(wdsn.length()), wuser.text(), qvClamp16(wuser.length()),
                          wpassword.text(), qvClamp16(wpassword.length()));
  });
}

QV_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                                             SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                             SQLUSMALLINT completion) {
  return qvExportOn(SQL_HANDLE_DBC, dbc,
                    [&] { return lmoSQLDriverConnect(dbc, window, in, inLength, out, outMax, outLength, completion); });
}

QV_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength,
                                              SQLWCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                              SQLUSMALLINT completion) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    // When the application's wide form is not UTF-16, no conversion is needed and the wide entry
    // gets the caller's buffers directly.
    if (!QvWideIsUtf16()) return lmoSQLDriverConnectW(dbc, window, in, inLength, out, outMax, outLength, completion);
    return utf16Connect(dbc, in, inLength, out, outMax, outLength,
                        [&](SQLWCHAR* wi, SQLSMALLINT wl, SQLWCHAR* wo, SQLSMALLINT wm, SQLSMALLINT* wol) {
                          return lmoSQLDriverConnectW(dbc, window, wi, wl, wo, wm, wol, completion);
                        });
  });
}

// Narrow browse connect goes through lmoSQLBrowseConnect, and so through narrowConnect's
// fixed-size wide buffer.
QV_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                             SQLSMALLINT outMax, SQLSMALLINT* outLength) {
  return qvExportOn(SQL_HANDLE_DBC, dbc,
                    [&] { return lmoSQLBrowseConnect(dbc, in, inLength, out, outMax, outLength); });
}

// This follows the same UTF-16 test as SQLDriverConnectW, with utf16Connect doing the conversion
// in both directions.
QV_EXPORT SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC dbc, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                              SQLSMALLINT outMax, SQLSMALLINT* outLength) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    if (!QvWideIsUtf16()) return lmoSQLBrowseConnectW(dbc, in, inLength, out, outMax, outLength);
    return utf16Connect(dbc, in, inLength, out, outMax, outLength,
                        [&](SQLWCHAR* wi, SQLSMALLINT wl, SQLWCHAR* wo, SQLSMALLINT wm, SQLSMALLINT* wol) {
                          return lmoSQLBrowseConnectW(dbc, wi, wl, wo, wm, wol);
                        });
  });
}

// The disconnect export adds nothing beyond the qvExportOn wrapper around lmoSQLDisconnect.
QV_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLDisconnect(dbc); });
}
