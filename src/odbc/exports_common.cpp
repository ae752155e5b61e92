/*
 * Shared steps of the exports: connection and statement handles are checked against the live
 * registry and turned into their working context with the call entered, a call's result is stored
 * on the handle's diagnostics, a successful call whose output was cut gets a truncation record and
 * SQL_SUCCESS_WITH_INFO, ODBC 3 date and time types map to ODBC 2 ones, and narrow text is widened
 * on the way in and narrowed on the way out.
 */
#include "src/odbc/exports.h"

#include <cstring>
#include <cwchar>

#include "common/qvunicode.h"
#include "src/odbc/odbcwide.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/exports";

unsigned lowBits(const void* h) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

// On failure returns NULL with *rc set: SQL_INVALID_HANDLE for a non-null handle that is no live
// connection of this process, SQL_ERROR for a null handle or one without context. `live` gets the
// record and the registry's count of changes it was found at.
LmoTLS* qvDbcContext(SQLHDBC hdbc, SQLRETURN* rc, QvLiveHandle* live) {
  *rc = SQL_ERROR;
  uint64_t changes = 0;
  LmoDbc* dbc = lmoLiveDbcAt(hdbc, &changes);
  if (hdbc != nullptr && dbc == nullptr) {
    *rc = SQL_INVALID_HANDLE;
    return nullptr;
  }
  LmoTLS* ctx = dbc != nullptr ? QvGetWorkingTLS(nullptr, dbc, nullptr) : nullptr;
  if (ctx == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "Could not find TLS for %X connection", lowBits(hdbc));
    return nullptr;
  }
  lmoEnterConnectionCall(QvThreadLocal(tQvCall)->slot, ctx);
  if (live != nullptr) *live = QvLiveHandle{dbc, changes};
  return ctx;
}

LmoTLS* qvStmtContext(SQLHSTMT hstmt, SQLRETURN* rc, QvLiveHandle* live) {
  *rc = SQL_ERROR;
  uint64_t changes = 0;
  LmoStmt* stmt = lmoLiveStmtAt(hstmt, &changes);
  // A statement whose connection is no longer live counts as invalid too.
  if (hstmt != nullptr && (stmt == nullptr || lmoLiveDbcOf(stmt, changes) == nullptr)) {
    *rc = SQL_INVALID_HANDLE;
    return nullptr;
  }
  LmoTLS* ctx = stmt != nullptr ? QvGetWorkingTLS(nullptr, nullptr, stmt) : nullptr;
  if (ctx == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "Could not find TLS for %X stmt", lowBits(hstmt));
    return nullptr;
  }
  // A disconnect of the connection under way frees the statement: the call
  // answers at once.
  if (!lmoEnterStatementCall(QvThreadLocal(tQvCall)->slot, ctx, ctx->closing)) {
    *rc = SQL_INVALID_HANDLE;
    return nullptr;
  }
  if (live != nullptr) *live = QvLiveHandle{stmt, changes};
  return ctx;
}

// Unlike qvStmtContext it sets no result and traces nothing: NULL covers every failure.
LmoStmt* qvEnterStmt(SQLHSTMT hstmt) {
  uint64_t changes = 0;
  LmoStmt* stmt = lmoLiveStmtAt(hstmt, &changes);
  if (stmt == nullptr) return nullptr;
  LmoDbc* dbc = lmoLiveDbcOf(stmt, changes);
  LmoTLS* ctx = dbc != nullptr ? dbc->tls.lmo : nullptr;
  if (ctx == nullptr || !lmoEnterStatementCall(QvThreadLocal(tQvCall)->slot, ctx, ctx->closing)) return nullptr;
  return stmt;
}

// Any failure to find the handle or store the result is swallowed; rc comes back unchanged either
// way.
SQLRETURN qvKeepReturn(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc) noexcept {
  try {
    LmoErrorList* list = nullptr;
    if (type == SQL_HANDLE_STMT) {
      if (LmoStmt* s = lmoLiveStmt(handle)) list = &s->errors;
    } else if (type == SQL_HANDLE_DBC) {
      if (LmoDbc* d = lmoLiveDbc(handle)) list = &d->errors;
    } else if (type == SQL_HANDLE_ENV) {
      if (LmoEnv* e = lmoLiveEnv(handle)) list = &e->errors;
    }
    if (list != nullptr) list->returnCode.store(rc, std::memory_order_relaxed);
  } catch (...) {
  }
  return rc;
}

void qvNoteTruncated(SQLHDBC hdbc, SQLHSTMT hstmt) {
  // The statement's diagnostics take the record when it is live, otherwise the connection's.
  if (LmoStmt* stmt = lmoLiveStmt(hstmt)) lmoAddError(&stmt->errors, kLmoErrTruncated, 0, nullptr);
  else if (LmoDbc* dbc = lmoLiveDbc(hdbc)) lmoAddError(&dbc->errors, kLmoErrTruncated, 0, nullptr);
}

SQLRETURN qvCutResult(SQLRETURN rc, bool cut, SQLHDBC hdbc, SQLHSTMT hstmt) {
  // Only plain success turns into SQL_SUCCESS_WITH_INFO; errors and existing warnings pass as they
  // are.
  if (!cut || rc != SQL_SUCCESS) return rc;
  qvNoteTruncated(hdbc, hstmt);
  return SQL_SUCCESS_WITH_INFO;
}

SQLSMALLINT qvOdbc2Type(SQLSMALLINT type) {
  switch (type) {
    case SQL_TYPE_DATE: return SQL_DATE;
    case SQL_TYPE_TIME: return SQL_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_TIMESTAMP;
    default: return type;
  }
}

NarrowIn::NarrowIn(const SQLCHAR* text, int64_t length, bool toSend) : length_(length) {
  if (text == nullptr) return;
  // A length the cores refuse: nothing of the text is read (it need not be
  // terminated), the length goes on to be refused.
  const bool refused = length < 0 && length != SQL_NTS;
  text_ = refused ? QvAllocateWstr(1) : QvMbsToWcs(reinterpret_cast<const char*>(text), length, toSend);
  if (text_ == nullptr) {
    failed_ = true;
    return;
  }
  // A given byte count becomes the wide text's character count; SQL_NTS and a refused length stay
  // as given.
  if (length >= 0) length_ = static_cast<int64_t>(std::wcslen(text_));
}

NarrowIn::~NarrowIn() { QvReleaseWstr(text_); }

int64_t qvPutNarrow(const SQLWCHAR* text, int64_t chars, SQLCHAR* out, int64_t size, bool* cut) {
  const int64_t whole = QvNarrowLength(text, chars);
  // Cut when the text and its terminator do not fit: 10 characters need size 11, so size 10 sets
  // cut; the whole length is returned regardless.
  if (cut != nullptr) *cut = out != nullptr && whole + 1 > size;
  if (out != nullptr && size > 0)
    QvNarrowText(text, chars, reinterpret_cast<char*>(out), static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size));
  return whole;
}
