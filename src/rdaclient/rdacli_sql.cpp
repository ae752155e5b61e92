#include "src/rdaclient/rdacli_sql.h"

#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>

#include "common/charscpy.h"
#include "common/qvunicode.h"
#include "src/rda/rda_idubuild.h"
#include "src/rda/rda_sqlbuild.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_exec.h"
#include "src/rdaclient/rdacli_execreq.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdacli_result.h"
#include "src/rdaclient/rdacli_sqlkind.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/rdaclient/rdacli_txn.h"
#include "src/rdaclient/rdaclitls.h"
#include "src/runtime/xm.h"

namespace {

constexpr const char* kSrc = "src/rdacli_sql";

// What a failure says of an answer that never came.
constexpr const char* kNoConfirmation = "No confirmation received";
constexpr const char* kNoResponse = "No response from server within the timeout period";
constexpr const char* kNoResponseOfExecute = "No response from server within the timeout period.";
constexpr const char* kNoConfirmationOfOpen = "No confirmation received within the timeout period.";

// A text for the server. It grows as it is composed, so that an SQL text or
// a list of host variables of any length goes out as it is; a failed
// allocation leaves it unusable (ok() false), and the request is then one
// that cannot be built.
class SqlText {
 public:
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!ok_) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // Most pieces fit the local buffer: one formatting pass; a longer one is
    // formatted again into the text itself.
    char local[256];
    const int n = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (n < 0) {
      ok_ = false;
    } else {
      try {
        if (static_cast<size_t>(n) < sizeof local) {
          s_.append(local, static_cast<size_t>(n));
        } else {
          const size_t at = s_.size();
          s_.resize(at + static_cast<size_t>(n) + 1);
          std::vsnprintf(s_.data() + at, static_cast<size_t>(n) + 1, format, again);
          s_.resize(at + static_cast<size_t>(n));
        }
      } catch (const std::bad_alloc&) {
        ok_ = false;
      }
    }
    va_end(again);
  }
  void append(const char* text, size_t length) {
    if (!ok_) return;
    try {
      s_.append(text, length);
    } catch (const std::bad_alloc&) {
      ok_ = false;
    }
  }
  // Pieces without a format: a text, a number as %d and %ld write it.
  void append(const char* text) { append(text, std::strlen(text)); }
  void append(long number) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, number);
    append(digits, static_cast<size_t>(r.ptr - digits));
  }
  // The UTF-8 form of a wide SQL text, in one pass (ASCII as it stands,
  // the rest from its first other character on); a text that has none (a
  // lone surrogate, a value beyond Unicode: noCharacter()) makes a request
  // that cannot be built.
  void appendUtf8(const wchar_t* sql) {
    if (!ok_) return;
    const size_t n = std::wcslen(sql);
    if (n > static_cast<size_t>(INT32_MAX)) {
      ok_ = false;
      return;
    }
    try {
      const size_t at = s_.size();
      s_.resize(at + n);
      char* d = s_.data() + at;
      size_t i = 0;
      for (; i < n && static_cast<uint32_t>(sql[i]) < 0x80; ++i) d[i] = static_cast<char>(sql[i]);
      if (i == n) return;
      const auto rest = static_cast<int32_t>(n - i);
      const int32_t bytes = unix_wcstoutf8len(sql + i, rest);
      if (bytes <= 0) {
        noCharacter_ = !qvUnicodeText(sql + i, rest);
        ok_ = false;
        return;
      }
      s_.resize(at + i + static_cast<size_t>(bytes));
      if (unix_wcstoutf8(sql + i, rest, s_.data() + at + i, bytes) != bytes) ok_ = false;
    } catch (const std::bad_alloc&) {
      ok_ = false;
    }
  }
  // " :H," once per host variable, the last comma left out.
  void hostVariables(uint32_t count) {
    if (!ok_ || count == 0) return;
    try {
      s_.reserve(s_.size() + 4 * static_cast<size_t>(count));
      for (uint32_t i = 0; i < count; ++i) s_.append(" :H,");
      s_.pop_back();
    } catch (const std::bad_alloc&) {
      ok_ = false;
    }
  }
  void fail() { ok_ = false; }
  bool ok() const { return ok_; }
  bool noCharacter() const { return noCharacter_; }
  const char* c_str() const { return s_.c_str(); }
  size_t size() const { return s_.size(); }

 private:
  std::string s_;
  bool ok_ = true;
  bool noCharacter_ = false;
};

int opIdOf(const RDA_CliHSTMT* stmt) { return static_cast<int>(stmt->opId); }

bool hasMembers(const RdaCliRing* params) { return params != nullptr && params->count > 0; }

RDA_CliCol* firstColumn(const RDA_CliHSTMT* stmt) {
  if (stmt->cols.count == 0 || stmt->cols.head.next == nullptr || stmt->cols.head.next == &stmt->cols.head)
    return nullptr;
  return reinterpret_cast<RDA_CliCol*>(stmt->cols.head.next);
}

// The cursor takes its generated name at its first open, and keeps it.
void defaultCursorName(RDA_CliHSTMT* stmt) {
  if (stmt->cursorName[0] == '\0')
    std::snprintf(stmt->cursorName, sizeof stmt->cursorName, "SQLCUR%d", opIdOf(stmt));
}

void freeResultTree(RDA_CliHSTMT* stmt) {
  if (stmt->resultTree != nullptr) {
    // Values of the block may still be queued or current (elements of an
    // array nobody read, a row the application left): they go first.
    RDA_cliDropQueuedValues(stmt);
    _xm_freeTree(stmt->resultTree);
  }
  stmt->resultTree = nullptr;
}

// A fresh tree for the values of the cursor's next block; false when there
// is none (the values then come from the statement's tree).
bool newResultTree(RDA_CliHSTMT* stmt) {
  freeResultTree(stmt);
  stmt->resultTree = _xm_allocTree(stmt->tree);
  return stmt->resultTree != nullptr;
}

// A request that could not be built: S1001, unless the builder has said
// why already (a parameter it could not convert, say).
void cannotBuild(RDA_CliHSTMT* stmt, const char* name, uint32_t diagnosticsBefore) {
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: can't build R-ExecuteDBL request\n", name);
  if (stmt->errors.count == diagnosticsBefore)
    RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, stmt->tree);
}

// 40001 with the text of the missing answer, written in the thread's
// message buffer.
void missingAnswer(RDA_CliHSTMT* stmt, const char* text) {
  if (char* buffer = qvGetRdaCliMsgBuf()) {
    std::snprintf(buffer, kRdaCliMsgSize, "%s", text);
    text = buffer;
  }
  RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_COMPLETION_UNKNOWN, 0, text, stmt->tree);
}

// The outcome of a request the statement has waited for: diagnostics of the
// statement, or those its connection got while the request ran (`connAdded`
// was the connection's count before it: what an earlier call left there is
// no failure of this one), fail it; else the confirm makes it a success;
// else the answer is missing. With `confirmFirst` the confirm counts before
// the connection's diagnostics.
//
// A request whose answer came before the association ended (copies of an
// answer flooding in behind it, a reset after it) did what the answer
// says: the loss is the next call's to tell, and failing this one would
// report a stored write as failed.
int32_t outcome(RDA_CliHSTMT* stmt, uint32_t connAdded, bool confirmed, const char* name, const SqlText& text,
                const char* missing, bool confirmFirst = false) {
  const bool connFailed = stmt->conn->errors.added != connAdded;
  if (stmt->errors.count > 0 ||
      (connFailed && !(confirmed && (confirmFirst || RDA_cliLossRecord(&stmt->conn->errors) != nullptr)))) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: can't execute %s\n", name, text.c_str());
    return 0;
  }
  if (confirmed) return 1;
  missingAnswer(stmt, missing);
  return 0;
}

bool associated(const RDA_CliHSTMT* stmt) { return (stmt->conn->state & RDA_CLI_ST_ASSOCIATED) != 0; }

bool confirmed(const RDA_CliHSTMT* stmt) { return (stmt->state & RDA_CLI_STMT_CONFIRMED) != 0; }

// Builds the request of `text` with the arguments of `params`, sends it,
// waits and judges the answer.
// In `mode` the request ends the transaction (rdacli_txn.h): what became of
// its commit is the request's outcome too.
int32_t execText(RDA_CliHSTMT* stmt, const SqlText& text, const RdaCliRing* params, const char* name,
                 const char* missing, bool confirmFirst = false, int32_t mode = RDA_CLI_SEND_WAIT,
                 bool changesNothing = false) {
  const uint32_t before = stmt->errors.count;
  const uint32_t connAdded = stmt->conn->errors.added;
  GIDU* req = text.ok() ? RDA_cliCreateExecSQL(stmt, text.c_str(), hasMembers(params) ? params : nullptr) : nullptr;
  if (req == nullptr) {
    cannotBuild(stmt, name, before);
    return 0;
  }
  RDA_cliSendEvent(req, mode);
  const bool committed = RDA_cliTxnSent(stmt, mode, changesNothing);
  return outcome(stmt, connAdded, confirmed(stmt), name, text, missing, confirmFirst) != 0 && committed ? 1 : 0;
}

bool hasState(const RDA_CliError* e, const wchar_t* state) { return std::wcsncmp(e->sqlState, state, 5) == 0; }

RDA_CliError* nextOf(const RDA_CliErrorList* list, RDA_CliErrLink* l) {
  return l == &list->ring ? nullptr : static_cast<RDA_CliError*>(l);
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursors

int32_t RDA_cliOpenCursor(RDA_CliHSTMT* stmt, RdaCliRing* params, const char* sql) {
  stmt->endOfData = 0;
  stmt->rowsHeld = 0;
  defaultCursorName(stmt);
  SqlText declare;
  if (sql != nullptr) declare.add("DECLARE %s CURSOR FOR %s", stmt->cursorName, sql);
  else declare.add("DECLARE %s CURSOR FOR stmt_id_%d", stmt->cursorName, opIdOf(stmt));
  if (execText(stmt, declare, nullptr, "RDA_cliOpenCursor", kNoConfirmation, false, RDA_CLI_SEND_WAIT, true) == 0)
    return 0;

  SqlText open;
  open.add("OPEN %s", stmt->cursorName);
  if (hasMembers(params)) {
    open.add(" USING");
    open.hostVariables(params->count);
  }
  if (execText(stmt, open, params, "RDA_cliOpenCursor", kNoConfirmation) == 0) return 0;
  stmt->state |= RDA_CLI_STMT_CURSOR_OPEN;
  stmt->fetchFailed = 0;
  if (!newResultTree(stmt)) TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliOpenCursor: can't allocate a cursor Tree\n");
  return 1;
}

int32_t RDA_opt1_cliOpenCursor(RDA_CliHSTMT* stmt, RdaCliRing* params, const wchar_t* sql, int32_t mode) {
  RDA_CliHDBC* conn = stmt->conn;
  defaultCursorName(stmt);
  stmt->blockReceived = 0;
  stmt->rowsHeld = 0;
  const char* word = mode == RDA_CLI_OPEN_NEXT ? "NEXT" : mode == RDA_CLI_OPEN_RESULT ? "RESULT" : "";
  if (mode != RDA_CLI_OPEN_RESULT) {
    stmt->endOfData = 0;
    stmt->moreResults = 1;
  }
  // The text is composed piece by piece: it goes with every execution.
  SqlText text;
  text.append("DECLARE ");
  text.append(stmt->cursorName);
  text.append(" ");
  text.append(word);
  // The server is told the query time-out when it applies it; else the
  // client does.
  const uint32_t queryTimeOut = conn->queryTimeoutSupport != 0 ? stmt->queryTimeOut : 0;
  if (conn->stmtOptionsSupport != 0) {
    text.append(" CURSOR STMT_OPTIONS 'mrows=");
    text.append(static_cast<long>(static_cast<int>(stmt->maxRows)));
    text.append(";qt=");
    text.append(static_cast<long>(static_cast<int>(queryTimeOut)));
    text.append(";op=");
    text.append(static_cast<long>(stmt->optionFlags));
    text.append("' FOR ");
  } else if (conn->maxRowsSupport != 0) {
    text.append(" CURSOR MAXROWS ");
    text.append(static_cast<long>(static_cast<int>(stmt->maxRows)));
    text.append(" FOR ");
  } else {
    text.append(" CURSOR FOR ");
  }
  if (sql != nullptr) {
    text.appendUtf8(sql);
  } else {
    text.append("stmt_id_");
    text.append(static_cast<long>(opIdOf(stmt)));
  }

  const uint32_t before = stmt->errors.count;
  const uint32_t connAdded = conn->errors.added;
  GIDU* req = text.ok() ? RDA_opt_cliCreateExecSQLWithFetchData(stmt, text.c_str(), hasMembers(params) ? params : nullptr,
                                                                 static_cast<int32_t>(stmt->fetchSize))
                        : nullptr;
  if (req == nullptr) {
    // A text with no UTF-8 form is refused as such a parameter is (22018,
    // 22005 to ODBC 2): it cannot be sent.
    if (text.noCharacter())
      RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_ASSIGNMENT, 0, "the SQL text holds a value that is no character",
                      stmt->tree);
    cannotBuild(stmt, "RDA_opt1_cliOpenCursor", before);
    return 0;
  }
  if (!newResultTree(stmt))
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_opt1_cliOpenCursor: can't allocate a cursor Tree\n");
  // The first result set's open is the statement's execution: it may end
  // the transaction (rdacli_txn.h).
  const int32_t sendMode = mode == RDA_CLI_OPEN_FIRST ? RDA_cliTxnSendMode(stmt, true) : RDA_CLI_SEND_WAIT;
  RDA_cliSendEvent(req, sendMode);
  const bool committed = RDA_cliTxnSent(stmt, sendMode);

  auto fail = [stmt] {
    freeResultTree(stmt);
    return 0;
  };
  if (stmt->errors.count > 0) {
    // "02001": no further result set; "02000": no (more) rows, which is no
    // failure, nor is a warning beside the rows (a value the server cut).
    stmt->moreResults = lastResultSetErr(&stmt->errors) != 0 ? 0 : 1;
    const int32_t end = RDA_cliTakeEndOfData(&stmt->errors);
    const bool failed = RDA_cliTruncErrOnly(&stmt->errors) == 0;
    stmt->endOfData = failed ? 0 : static_cast<uint32_t>(end);
    if (failed) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_opt1_cliOpenCursor: can't execute %s\n", text.c_str());
      return fail();
    }
  }
  if (!confirmed(stmt)) {
    // A connection that failed (lost, or ended as a protocol error) says
    // why; only an answer that never came is a missing one.
    if (conn->errors.added != connAdded) return fail();
    missingAnswer(stmt, kNoConfirmationOfOpen);
    return fail();
  }
  // Its commit went wrong, or never answered.
  if (!committed) return fail();
  // A statement without a result set leaves no cursor open.
  if (stmt->cols.count == 0) return 1;
  stmt->state |= RDA_CLI_STMT_CURSOR_OPEN;
  stmt->fetchFailed = 0;
  const RDA_CliCol* first = firstColumn(stmt);
  if (stmt->endOfData == 0 && first != nullptr && first->values.count > 0) {
    stmt->blockReceived = 1;
    TM_TRACE(rda_cliTMHandle, 32, kSrc, "Marking that we recieved block of records \n");
  }
  return 1;
}

int32_t RDA_cliCloseCursor(RDA_CliHSTMT* stmt) {
  // At a non-zero level the server closes a cursor itself once it has sent
  // the end of its data; a cursor of an association that has gone is gone
  // with it; one whose rows were read whole was closed then.
  if ((stmt->conn->optLevel == 0 || stmt->endOfData == 0) && stmt->rowsHeld == 0 && associated(stmt)) {
    SqlText text;
    text.add("CLOSE %s", stmt->cursorName);
    if (execText(stmt, text, nullptr, "RDA_cliCloseCursor", kNoConfirmation) == 0) return 0;
  }
  RDA_cliDropCursor(stmt);
  return 1;
}

void RDA_cliDropCursor(RDA_CliHSTMT* stmt) {
  stmt->state &= ~RDA_CLI_STMT_CURSOR_OPEN;
  stmt->rowsHeld = 0;
  stmt->fetchFailed = 0;
  RDA_cliClearResult(stmt);
  freeResultTree(stmt);
}

void RDA_cliCloseConnCursors(RDA_CliHDBC* conn, const RDA_CliHSTMT* except) {
  RDA_cliWalkStmts(conn, [except](RDA_CliHSTMT* stmt) {
    if (stmt == except || (stmt->state & RDA_CLI_STMT_CURSOR_OPEN) == 0 || stmt->rowsHeld != 0) return false;
    // The server may refuse the close of a cursor it has closed itself:
    // the cursor is closed all the same, and the refusal is nobody's.
    if (RDA_cliCloseCursorQuietly(stmt) == 0) RDA_cliDropCursor(stmt);
    stmt->closedBehind = 1;
    return false;
  });
}

int32_t RDA_cliCloseCursorQuietly(RDA_CliHSTMT* stmt) {
  const uint32_t records = stmt->errors.count;
  const int32_t closed = RDA_cliCloseCursor(stmt);
  RDA_cliDropNewestErrors(&stmt->errors, records);
  return closed;
}

namespace {

// The FETCH of the next block; with `keep` its values go beside those
// still queued (in the same tree), else they replace them.
int32_t fetchBlock(RDA_CliHSTMT* stmt, bool keep) {
  if (stmt->cols.count == 0) {
    RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_INVALID_COLUMN, 0, " Cannot fetch. Column list count is 0.", stmt->tree);
    return 0;
  }
  // The previous block's values live in the cursor's tree.
  if (!keep && stmt->resultTree != nullptr && !newResultTree(stmt)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliFetchCol: can't allocate a cursor Tree\n");
    return 0;
  }
  SqlText text;
  text.add("FETCH %s INTO", stmt->cursorName);
  text.hostVariables(stmt->cols.count);
  const uint32_t before = stmt->errors.count;
  GIDU* req = text.ok() ? RDA_cliCreateFetchSQL(stmt, text.c_str(), static_cast<int32_t>(stmt->fetchSize)) : nullptr;
  if (req == nullptr) {
    cannotBuild(stmt, "RDA_cliFetchCol", before);
    return 0;
  }
  // The FETCH keeps the result (and its confirm mark) of the open: whether
  // this request is answered is seen by the mark cleared meanwhile.
  const uint32_t mark = stmt->state & RDA_CLI_STMT_CONFIRMED;
  stmt->state &= ~RDA_CLI_STMT_CONFIRMED;
  const uint32_t connAdded = stmt->conn->errors.added;
  // Where the driver commits, a plain query's block ends the transaction
  // its request begins (rdacli_txn.h).
  RDA_cliSendEvent(req, RDA_cliTxnFetchMode(stmt));
  RDA_cliTxnFetched(stmt);
  const bool answered = confirmed(stmt);
  stmt->state |= mark;
  return outcome(stmt, connAdded, answered, "RDA_cliFetchCol", text, kNoResponse);
}

// The number of rows queued on the statement's first column.
uint32_t queuedRows(const RDA_CliHSTMT* stmt) {
  const RDA_CliCol* first = firstColumn(stmt);
  return first != nullptr ? first->values.count : 0;
}

// CLOSE of the statement's cursor at the server, its result (the column
// records, bound or not, and the rows queued on them) kept for the client:
// the request's builder and its answer would clear it.
int32_t closeKeepingRows(RDA_CliHSTMT* stmt) {
  RdaCliRing kept;
  RDA_cliRingInit(&kept);
  auto move = [](RdaCliRing* to, RdaCliRing* from) {
    RDA_cliRingInit(to);
    if (from->head.next == nullptr || from->head.next == &from->head) return;
    to->head.next = from->head.next;
    to->head.prev = from->head.prev;
    to->head.next->prev = &to->head;
    to->head.prev->next = &to->head;
    to->count = from->count;
    RDA_cliRingInit(from);
  };
  const uint32_t count = stmt->cols.count;
  const uint32_t hidden = stmt->hiddenCols;
  const uint32_t kind = stmt->resultKind;
  const uint32_t rows = stmt->rowCount;
  const uint32_t confirmedBit = stmt->state & RDA_CLI_STMT_CONFIRMED;
  move(&kept, &stmt->cols);
  stmt->state &= ~RDA_CLI_STMT_CONFIRMED;
  SqlText text;
  text.add("CLOSE %s", stmt->cursorName);
  const int32_t closed = execText(stmt, text, nullptr, "RDA_cliCloseCursor", kNoConfirmation);
  // What the answer described (nothing, from a server that keeps to the
  // protocol) goes; the kept result is the statement's again.
  RDA_cliClearResult(stmt);
  RDA_cliFreeCols(stmt);
  move(&stmt->cols, &kept);
  stmt->cols.count = count;
  stmt->hiddenCols = hidden;
  stmt->resultKind = kind;
  stmt->rowCount = rows;
  stmt->state = (stmt->state & ~RDA_CLI_STMT_CONFIRMED) | confirmedBit;
  return closed;
}

}  // namespace

int32_t RDA_cliFetchCol(RDA_CliHSTMT* stmt) { return fetchBlock(stmt, false); }

int32_t RDA_cliFetchRest(RDA_CliHSTMT* stmt) {
  RDA_CliHDBC* conn = stmt->conn;
  while (stmt->endOfData == 0) {
    const uint32_t before = queuedRows(stmt);
    const uint32_t connAdded = conn->errors.added;
    if (fetchBlock(stmt, true) == 0) {
      if (conn->errors.added != connAdded) return 0;
      // "02001": no further result set; "02000": the end of the data;
      // warnings (a value cut) go on.
      stmt->moreResults = lastResultSetErr(&stmt->errors) != 0 ? 0 : 1;
      const int32_t end = RDA_cliTakeEndOfData(&stmt->errors);
      if (RDA_cliTruncErrOnly(&stmt->errors) == 0) return 0;
      stmt->endOfData = static_cast<uint32_t>(end);
    }
    if (stmt->endOfData == 0 && queuedRows(stmt) == before) {
      // Neither rows nor their end: the cursor would be read for ever.
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliFetchRest: a FETCH brought neither rows nor the end of the data\n");
      RDA_cliAddSQLState(&stmt->errors, "HY000", 0,
                         "General error - the server answered a FETCH with neither rows nor the end of its data",
                         stmt->tree);
      return 0;
    }
  }
  TM_TRACE(rda_cliTMHandle, 16, kSrc, "RDA_cliFetchRest: %u rows held\n", static_cast<unsigned>(queuedRows(stmt)));
  // At level 0 the server keeps a cursor until it is closed.
  if (conn->optLevel == 0 && associated(stmt) && closeKeepingRows(stmt) == 0) return 0;
  stmt->rowsHeld = 1;
  stmt->blockReceived = queuedRows(stmt) > 0 ? 1 : 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Prepared statements

int32_t RDA_cliPrepareSQL(RDA_CliHSTMT* stmt) {
  RDA_CliHDBC* conn = stmt->conn;
  // Whatever an earlier request left must not pass for this one's answer.
  RDA_cliClearResult(stmt);
  SqlText text;
  if (conn->stmtOptionsSupport != 0)
    text.add("PREPARE stmt_id_%d STMT_OPTIONS 'op=%d' FROM :H", opIdOf(stmt), static_cast<int>(stmt->optionFlags));
  else
    text.add("PREPARE stmt_id_%d FROM :H", opIdOf(stmt));
  const wchar_t* sql = stmt->sqlText != nullptr ? stmt->sqlText : L"";
  const size_t chars = std::wcslen(sql);

  auto fail = [stmt](XmTree* tree, const char* line) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "%s", line);
    if (tree != nullptr) _xm_freeTree(tree);
    RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_NO_MEMORY, 0, nullptr, stmt->tree);
    return 0;
  };
  if (!text.ok() || chars > static_cast<size_t>(INT32_MAX) || conn->tmpl == nullptr)
    return fail(nullptr, "*** RDA_cliPrepareSQL: can't build R-ExecuteDBL request\n");
  XmTree* tree = _xm_allocTree(nullptr);
  if (tree == nullptr) return fail(nullptr, "*** RDA_cliPrepareSQL: can't allocate tree\n");
  void* spec = rda_createXOPENWCharType(tree, 1, nullptr, nullptr, static_cast<int32_t>(chars), 0);
  RDASQLValList* list = spec != nullptr ? rda_createSQLValList(tree) : nullptr;
  if (list == nullptr) return fail(tree, "*** RDA_cliPrepareSQL: can't create SQLValList\n");
  const OctStgV value{static_cast<uint32_t>(chars), reinterpret_cast<uint8_t*>(const_cast<wchar_t*>(sql))};
  if (rda_addXOPENSQLVal(tree, &list->values, RDA_SQLVAL_WCHAR, &value, 0, 0, nullptr, nullptr, 0, 0.0) != 1)
    return fail(tree, "*** RDA_cliPrepareSQL: add SQLVal\n");
  // The text goes with one zero octet after it.
  const OctStgV statement{static_cast<uint32_t>(text.size() + 1),
                          reinterpret_cast<uint8_t*>(const_cast<char*>(text.c_str()))};
  GIDU* req = rda_createSQLExecDBLReq(conn->tmpl, static_cast<int32_t>(stmt->opId), nullptr, nullptr, &statement, 1,
                                      &spec, 0, nullptr, 1, &list, 1, tree);
  if (req == nullptr) return fail(nullptr, "*** RDA_cliPrepareSQL: can't build R-ExecuteDBL request\n");
  const uint32_t connAdded = conn->errors.added;
  RDA_cliSendEvent(req, RDA_CLI_SEND_WAIT);
  if (outcome(stmt, connAdded, confirmed(stmt), "RDA_cliPrepareSQL", text, kNoResponse) == 0) return 0;
  // A query by its text, or any statement whose result the answer
  // described (INSERT ... RETURNING, WITH ... SELECT): its execution opens
  // a cursor, or the rows would be lost.
  stmt->queryFlag = static_cast<uint32_t>(RDA_cliCheckSelectStmtW(sql) != 0 || rda_cliDescribedColumns(stmt) > 0);
  // At a non-zero level the prepare's confirm describes the result.
  if (conn->optLevel == 0 && stmt->queryFlag != 0) return RDA_cliDescribeSQL(stmt);
  return 1;
}

int32_t RDA_cliExecSQL(RDA_CliHSTMT* stmt) {
  SqlText text;
  text.add("EXECUTE stmt_id_%d", opIdOf(stmt));
  RdaCliRing view{};
  const RdaCliRing* params = RDA_cliSentParams(stmt, &view);
  if (params != nullptr) {
    text.add(" USING");
    text.hostVariables(params->count);
  }
  return execText(stmt, text, params, "RDA_cliExecSQL", kNoResponseOfExecute, false, RDA_cliTxnSendMode(stmt, false));
}

RdaCliRing* RDA_cliSentParams(RDA_CliHSTMT* stmt, RdaCliRing* view) {
  const uint32_t bound = stmt->params.head.next != nullptr ? stmt->params.count : 0;
  if (bound == 0) return nullptr;
  // Parameters stay bound from one text to the next: a text takes as many
  // as it has markers, the first ones.
  const uint32_t markers = stmt->sqlText != nullptr ? stmt->sqlReading.markers : bound;
  if (markers == 0) return nullptr;
  if (markers >= bound) return &stmt->params;
  *view = stmt->params;
  view->count = markers;
  return view;
}

int32_t RDA_cliDescribeSQL(RDA_CliHSTMT* stmt) {
  SqlText text;
  text.add("DESCRIBE stmt_id_%d", opIdOf(stmt));
  return execText(stmt, text, nullptr, "RDA_cliDescribeSQL", kNoResponse, false, RDA_CLI_SEND_WAIT, true);
}

int32_t RDA_cliReleaseSQL(RDA_CliHSTMT* stmt) {
  // A statement of an association that has gone is gone with it.
  if (!associated(stmt)) {
    RDA_cliClearResult(stmt);
    return 1;
  }
  SqlText text;
  text.add("RELEASE stmt_id_%d", opIdOf(stmt));
  if (execText(stmt, text, nullptr, "RDA_cliReleaseSQL", kNoConfirmation, true, RDA_CLI_SEND_WAIT, true) == 0) return 0;
  RDA_cliClearResult(stmt);
  return 1;
}

void RDA_cliClearResult(RDA_CliHSTMT* stmt) {
  stmt->rowCurrent = 0;
  if ((stmt->state & RDA_CLI_STMT_CONFIRMED) == 0) return;
  RDA_cliClearColumns(stmt);
  stmt->state &= ~RDA_CLI_STMT_CONFIRMED;
  // No result columns until the next description: an answer without one
  // (an INSERT's) opens no cursor. Bound records stay in the ring.
  stmt->cols.count = 0;
  stmt->resultKind = 0;
}

// ---------------------------------------------------------------------------
// Filters and the query test

int32_t noDataErrOnly(RDA_CliErrorList* list) {
  if (list->ring.next == nullptr) return 1;
  while (RDA_CliError* e = nextOf(list, list->ring.next)) {
    if (!hasState(e, L"02000")) return 0;
    RDA_cliRemoveError(list, e);
  }
  return 1;
}

namespace {

// Removes every entry of `state`: 1 when there was one.
int32_t takeState(RDA_CliErrorList* list, const wchar_t* state) {
  if (list->ring.next == nullptr) return 0;
  int32_t removed = 0;
  for (RDA_CliErrLink* l = list->ring.next; l != &list->ring;) {
    RDA_CliErrLink* next = l->next;
    auto* e = static_cast<RDA_CliError*>(l);
    if (hasState(e, state)) {
      RDA_cliRemoveError(list, e);
      removed = 1;
    }
    l = next;
  }
  return removed;
}

}  // namespace

int32_t RDA_cliTakeEndOfData(RDA_CliErrorList* list) { return takeState(list, L"02000"); }

int32_t lastResultSetErr(RDA_CliErrorList* list) { return takeState(list, L"02001"); }

int32_t RDA_cliTruncErrOnly(const RDA_CliErrorList* list) {
  if (list->ring.next == nullptr) return 1;
  for (const RDA_CliErrLink* l = list->ring.next; l != &list->ring; l = l->next)
    if (!RDA_cliIsWarning(static_cast<const RDA_CliError*>(l))) return 0;
  return 1;
}

RdaSqlKind RDA_cliStmtSqlKind(const RDA_CliHSTMT* stmt) { return stmt->sqlReading.kind; }

int32_t RDA_cliCheckSelectStmtW(const wchar_t* sql) {
  if (sql == nullptr) return 0;
  RdaSqlScanner scan(sql);
  RdaSqlToken t = scan.next();
  while (t.kind == RdaSqlToken::Other || t.kind == RdaSqlToken::Marker) t = scan.next();
  return t.beginsWith(L"SELECT") || t.beginsWith(L"CALL") ? 1 : 0;
}
