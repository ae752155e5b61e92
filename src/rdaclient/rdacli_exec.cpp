#include "src/rdaclient/rdacli_exec.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/charscpy.h"
#include "common/qvunicode.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_connect.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_execreq.h"
#include "src/rdaclient/rdacli_fetch.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdacli_param.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_sqlkind.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/rdaclient/rdacli_txn.h"
#include "src/rdaclient/rdaclitls.h"
#include "src/runtime/xm.h"

namespace {

constexpr const char* kSrc = "src/rdacli_exec";

constexpr const char* kNotPrepared = "SQL statement not prepared";
constexpr const char* kCursorOpen = "Cursor is already open";
constexpr const char* kPending = "Pending result still exist";

// Driver commands that take part in a distributed transaction: their
// diagnostics are warnings of the transaction manager.
constexpr wchar_t kXaCommand[] = L"_QV_SET_INFO XA ";
constexpr size_t kXaCommandLength = sizeof kXaCommand / sizeof kXaCommand[0] - 1;

bool liveStatement(RDA_CliHSTMT* stmt, const char* name) {
  if (RDA_cliIsLiveBlock(stmt, RDA_CLI_TAG_HSTMT)) return true;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: invalid statement handle\n", name);
  return false;
}

int32_t fail(RDA_CliHSTMT* stmt, uint32_t row, const char* text) {
  RDA_cliAddError(&stmt->errors, row, 0, text, stmt->tree);
  return RDA_CLI_ERROR;
}

// A text and its length as the caller gives them: a text, and a count of
// characters or RDA_CLI_NTS.
bool badText(RDA_CliHSTMT* stmt, const void* text, int32_t length) {
  if (text != nullptr && (length >= 0 || length == RDA_CLI_NTS)) return false;
  char message[64];
  if (text == nullptr) std::snprintf(message, sizeof message, "SQL text is NULL");
  else std::snprintf(message, sizeof message, "Invalid string length %d", static_cast<int>(length));
  fail(stmt, RDA_CLI_ROW_INVALID_ARGUMENT, message);
  return true;
}

// A text holding a value that is no character (a lone surrogate, a value
// beyond U+10FFFF, or the stand-in of bytes the locale does not read) has
// no UTF-8 form for the server: refused as such a parameter is (22018,
// 22005 to ODBC 2). A prepared text is checked here; a text executed
// directly where it is converted for the request (rdacli_sql).
bool noCharacterText(RDA_CliHSTMT* stmt, const wchar_t* text, int32_t length) {
  if (qvUnicodeText(text, length == RDA_CLI_NTS ? QV_NTS : length)) return false;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the SQL text holds a value that is no character\n");
  fail(stmt, RDA_CLI_ROW_ASSIGNMENT, "the SQL text holds a value that is no character");
  return true;
}

// The reading of a text as the caller gives it (`reading`, else read
// here); a text that ends inside a bracketed comment is refused with 42000
// before anything is sent (RdaSqlReading::openComment).
bool readText(RDA_CliHSTMT* stmt, const wchar_t* text, int32_t length, const RdaSqlReading* reading,
              RdaSqlReading* out) {
  *out = reading != nullptr ? *reading : RDA_cliReadSql(text, length == RDA_CLI_NTS ? -1 : length);
  if (!out->openComment) return true;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** the SQL text ends inside a comment\n");
  char message[128];
  std::snprintf(message, sizeof message, "Syntax error or access violation - %s", kRdaSqlOpenCommentText);
  RDA_cliAddSQLState(&stmt->errors, "42000", 0, message, stmt->tree);
  return false;
}

// Leading blanks are skipped; a counted length loses one per blank, and the
// skip ends with the counted text.
const wchar_t* skipBlanks(const wchar_t* text, int32_t* length) {
  while (*length != 0 && *text == L' ') {
    ++text;
    if (*length != RDA_CLI_NTS) --*length;
  }
  return text;
}

bool rowsPending(const RDA_CliHSTMT* stmt) {
  if (stmt->cols.count == 0 || stmt->cols.head.next == nullptr || stmt->cols.head.next == &stmt->cols.head)
    return false;
  return reinterpret_cast<const RDA_CliCol*>(stmt->cols.head.next)->values.count > 0;
}

const RDA_CliCol* firstDescribed(const RDA_CliHSTMT* stmt) {
  if (stmt->cols.count == 0 || stmt->cols.head.next == nullptr || stmt->cols.head.next == &stmt->cols.head)
    return nullptr;
  const auto* col = reinterpret_cast<const RDA_CliCol*>(stmt->cols.head.next);
  return (col->flags & RDA_CLI_COL_DESCRIBED) != 0 ? col : nullptr;
}

// A transaction is open on the statement's connection, or has just been
// begun.
bool inTransaction(RDA_CliHSTMT* stmt) {
  return (stmt->conn->state & RDA_CLI_ST_TRANSACTION) != 0 || RDA_cliBgnTrans(stmt) != 0;
}

// The statement's SQL text becomes a copy of `text`, with what was read of
// it once for every execution (its markers, kind and return: readText).
bool keepText(RDA_CliHSTMT* stmt, const wchar_t* text, int32_t length, const RdaSqlReading& reading) {
  if (stmt->sqlText != nullptr) _xm_freeItem(stmt->sqlText);
  stmt->sqlText = length == RDA_CLI_NTS ? ul_wcharscpy(text, stmt->tree) : ul_wcharncpy(text, length, stmt->tree);
  stmt->sqlReading = stmt->sqlText != nullptr ? reading : RdaSqlReading{};
  return stmt->sqlText != nullptr;
}

// The parameters of the statement, in their order.
template <class Fn>
void eachParam(RDA_CliHSTMT* stmt, Fn fn) {
  for (RdaCliLink* l = stmt->params.head.next; l != nullptr && l != &stmt->params.head; l = l->next)
    fn(*reinterpret_cast<RDA_CliParm*>(l));
}

// The result of an execution that succeeded, with 01004 when its numeric
// arguments dropped fraction digits and 01S07 for each parameter whose
// integer type dropped a fraction of its value; with the records its answer
// left (a warning beside the rows), SQL_SUCCESS_WITH_INFO.
int32_t withCutDigits(RDA_CliHSTMT* stmt, int32_t result) {
  if (result != RDA_CLI_SUCCESS && result != RDA_CLI_SUCCESS_WITH_INFO) return result;
  if (result == RDA_CLI_SUCCESS && stmt->errors.count > 0) result = RDA_CLI_SUCCESS_WITH_INFO;
  if (stmt->cutDigits == 0 && stmt->cutFractions == 0) return result;
  char message[128];
  if (stmt->cutDigits != 0) {
    std::snprintf(message, sizeof message, "Numeric arguments right truncated by %u fraction digits",
                  static_cast<unsigned>(stmt->cutDigits));
    RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_TRUNCATED, 0, message, stmt->tree);
  }
  eachParam(stmt, [stmt, &message](RDA_CliParm& p) {
    if (p.fractionDropped == 0) return;
    p.fractionDropped = 0;
    std::snprintf(message, sizeof message,
                  "Fractional truncation - parameter %u: its value has a fraction, which the parameter's integer "
                  "type drops",
                  static_cast<unsigned>(p.number));
    RDA_cliAddSQLState(&stmt->errors, "01S07", 0, message, stmt->tree);
  });
  stmt->cutFractions = 0;
  return RDA_CLI_SUCCESS_WITH_INFO;
}

// While an execution runs: a write of it holds the transaction from the
// moment its request goes (rdacli_txn.h).
class Execution {
 public:
  explicit Execution(RDA_CliHSTMT* stmt) : stmt_(stmt) { RDA_cliTxnExecuting(stmt); }
  ~Execution() { RDA_cliTxnExecuted(stmt_); }
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

 private:
  RDA_CliHSTMT* stmt_;
};

// What an execution's arguments dropped and sent: nothing yet.
void startArguments(RDA_CliHSTMT* stmt) {
  stmt->cutDigits = 0;
  // A failed execution left its marks.
  if (stmt->cutFractions != 0) eachParam(stmt, [](RDA_CliParm& p) { p.fractionDropped = 0; });
  stmt->cutFractions = 0;
  stmt->paramSets = 0;
}

// After an execution that opened no cursor: the output parameters of a
// procedure call, if it had any.
int32_t afterOpen(RDA_CliHSTMT* stmt) {
  if (stmt->cols.count > 0 || stmt->moreResults != 0) return RDA_CLI_SUCCESS;
  return rda_cliGetReturnValue(stmt);
}

void markBlock(RDA_CliHSTMT* stmt) {
  if (stmt->endOfData == 0 && rowsPending(stmt)) {
    stmt->blockReceived = 1;
    TM_TRACE(rda_cliTMHandle, 32, kSrc, "Marking that we recieved block of records \n");
  }
}

// The bound parameter of a driver command: its text of `chars` characters,
// NUL-terminated.
GIDU* commandRequest(RDA_CliHSTMT* stmt, wchar_t* command, size_t chars) {
  XmTree* tree = _xm_allocTree(stmt->tree);
  if (tree == nullptr) return nullptr;
  auto* parm = static_cast<RDA_CliParm*>(_xm_allocItem(tree, sizeof(RDA_CliParm), XM_ZERO));
  GIDU* req = nullptr;
  if (parm != nullptr) {
    int64_t length = RDA_CLI_LEN_NTS;
    parm->number = 1;
    parm->cType = RDA_CLI_C_WCHAR;
    parm->sqlType = RDA_CLI_SQL_WCHAR;
    parm->columnSize = kRdaCliMaxCommand;
    parm->scale = 0;
    parm->bindFlags = RDA_CLI_PARM_BOUND;
    parm->direction = RDA_CLI_PARAM_INPUT;
    parm->value = command;
    parm->lenInd = &length;
    parm->bufferLength = static_cast<int64_t>((chars + 1) * sizeof(wchar_t));
    RdaCliRing params;
    RDA_cliRingInit(&params);
    RDA_cliRingAppend(&params, &parm->links);
    req = RDA_cliCreateExecSQL(stmt, "EXECUTE IMMEDIATE :H", &params);
  }
  _xm_freeTree(tree);
  return req;
}

}  // namespace

// ---------------------------------------------------------------------------
// Prepare

void rda_cliUnprepare(RDA_CliHSTMT* stmt) {
  if (!RDA_cliIsLiveBlock(stmt, RDA_CLI_TAG_HSTMT) || (stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0) return;
  stmt->state &= ~(RDA_CLI_STMT_PREPARED | RDA_CLI_STMT_EXECUTED);
}

int32_t rda_cliPrepare(RDA_CliHSTMT* stmt, const char* sql, int32_t length) {
  if (!liveStatement(stmt, "rda_cliPrepare")) return RDA_CLI_INVALID_HANDLE;
  RDA_cliClearErrorList(&stmt->errors);
  if (badText(stmt, sql, length)) return RDA_CLI_ERROR;
  // The text is converted as the current locale reads it, counted or not,
  // so that a statement never depends on how its length was given.
  const size_t bytes = length == RDA_CLI_NTS ? std::strlen(sql) : strnlen(sql, static_cast<size_t>(length));
  std::string copy;
  try {
    copy.assign(sql, bytes);
  } catch (const std::bad_alloc&) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliPrepare: can't allocate sqlStr\n");
    return fail(stmt, RDA_CLI_ROW_NO_MEMORY, nullptr);
  }
  const size_t chars = qvmbstowcs(nullptr, copy.c_str(), 0);
  if (chars == static_cast<size_t>(-1) || chars > static_cast<size_t>(INT32_MAX) - 1) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliPrepare: the text does not convert in the current locale\n");
    RDA_cliAddSQLState(&stmt->errors, "22018", 0,
                       "Invalid character value - the SQL text does not convert in the current locale",
                       stmt->tree);
    // A text refused leaves no statement prepared.
    rda_cliUnprepare(stmt);
    return RDA_CLI_ERROR;
  }
  auto* wide = static_cast<wchar_t*>(_xm_allocItem(stmt->tree, (chars + 1) * sizeof(wchar_t), 0));
  if (wide == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliPrepare: can't allocate sqlStr\n");
    return fail(stmt, RDA_CLI_ROW_NO_MEMORY, nullptr);
  }
  qvmbstowcs(wide, copy.c_str(), chars + 1);
  wide[chars] = L'\0';
  const int32_t result = rda_cliPrepareW(stmt, wide, static_cast<int32_t>(chars));
  _xm_freeItem(wide);
  return result;
}

int32_t rda_cliPrepareW(RDA_CliHSTMT* stmt, const wchar_t* sql, int32_t length, const RdaSqlReading* reading) {
  if (!liveStatement(stmt, "rda_cliPrepareW")) return RDA_CLI_INVALID_HANDLE;
  RDA_cliClearErrorList(&stmt->errors);
  if (badText(stmt, sql, length)) return RDA_CLI_ERROR;
  // A text refused leaves no statement prepared (an argument that is no
  // text changes nothing).
  RdaSqlReading read;
  if (noCharacterText(stmt, sql, length) || !readText(stmt, sql, length, reading, &read)) {
    rda_cliUnprepare(stmt);
    return RDA_CLI_ERROR;
  }
  sql = skipBlanks(sql, &length);
  if ((stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0) return fail(stmt, RDA_CLI_ROW_CURSOR_STATE, kCursorOpen);
  if ((stmt->state & RDA_CLI_STMT_PREPARED) != 0) {
    // At level 0 the server keeps the old statement until it is released.
    if (stmt->conn->optLevel == 0) {
      if (RDA_cliReleaseSQL(stmt) == 0) return RDA_CLI_ERROR;
    } else {
      RDA_cliClearResult(stmt);
    }
    stmt->state &= ~RDA_CLI_STMT_PREPARED;
  }
  if (!keepText(stmt, sql, length, read)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliPrepareW: can't allocate sqlStr\n");
    return fail(stmt, RDA_CLI_ROW_NO_MEMORY, nullptr);
  }
  stmt->state &= ~RDA_CLI_STMT_EXECUTED;
  if (RDA_cliPrepareSQL(stmt) == 0) return RDA_CLI_ERROR;
  stmt->state |= RDA_CLI_STMT_PREPARED;
  // A server that describes parameters sends their count with the confirm:
  // its reading of the text is the one its execution takes, and so the
  // count the statement's executions send values by, as SQLNumParams tells
  // the application. Otherwise the client's own reading is both.
  if ((stmt->optionFlags & RDA_CLI_STMT_OPTIONS_SUPPORT) == 0) stmt->paramCount = stmt->sqlReading.markers;
  else stmt->sqlReading.markers = stmt->paramCount;
  return RDA_CLI_SUCCESS;
}

uint32_t RDAutil_getParamCount(const wchar_t* sql) { return RDA_cliReadSql(sql).markers; }

uint32_t RDAutil_getParamCount(const wchar_t* sql, int32_t length) {
  return RDA_cliReadSql(sql, length == RDA_CLI_NTS ? -1 : length < 0 ? 0 : length).markers;
}

int32_t rda_cliNumParams(RDA_CliHSTMT* stmt, int16_t* count) {
  if (!liveStatement(stmt, "rda_cliNumParams")) return RDA_CLI_INVALID_HANDLE;
  if ((stmt->state & RDA_CLI_STMT_PREPARED) == 0) return fail(stmt, RDA_CLI_ROW_SEQUENCE, kNotPrepared);
  if (count != nullptr) *count = static_cast<int16_t>(stmt->paramCount);
  return RDA_CLI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Execute

int32_t rda_cliExecute(RDA_CliHSTMT* stmt) {
  if (!liveStatement(stmt, "rda_cliExecute")) return RDA_CLI_INVALID_HANDLE;
  RDA_cliClearErrorList(&stmt->errors);
  if ((stmt->state & RDA_CLI_STMT_PREPARED) == 0) return fail(stmt, RDA_CLI_ROW_SEQUENCE, kNotPrepared);
  if (rowsPending(stmt)) return fail(stmt, RDA_CLI_ROW_CURSOR_STATE, kPending);
  if (!RDA_cliTxnAdmit(stmt) || !inTransaction(stmt)) return RDA_CLI_ERROR;
  stmt->state &= ~RDA_CLI_STMT_EXECUTED;
  startArguments(stmt);
  const Execution running(stmt);
  const RDA_CliHDBC* conn = stmt->conn;
  int32_t result = RDA_CLI_ERROR;
  if (conn->alwaysUseCursor == 0 && stmt->queryFlag == 0) {
    result = RDA_cliExecSQL(stmt) != 0 ? RDA_CLI_SUCCESS : RDA_CLI_ERROR;
  } else if (conn->optLevel == 1) {
    RdaCliRing view{};
    if (RDA_opt1_cliOpenCursor(stmt, RDA_cliSentParams(stmt, &view), nullptr, RDA_CLI_OPEN_FIRST) == 0) return RDA_CLI_ERROR;
    result = RDA_cliTxnReadWhole(stmt) ? afterOpen(stmt) : RDA_CLI_ERROR;
  } else {
    RdaCliRing view{};
    result = RDA_cliOpenCursor(stmt, RDA_cliSentParams(stmt, &view), nullptr) != 0 && RDA_cliTxnReadWhole(stmt)
                 ? RDA_CLI_SUCCESS
                 : RDA_CLI_ERROR;
  }
  if (result != RDA_CLI_ERROR) stmt->state |= RDA_CLI_STMT_EXECUTED;
  return withCutDigits(stmt, result);
}

int32_t rda_cliExecDirectNew(RDA_CliHSTMT* stmt, const wchar_t* sql, int32_t length, const RdaSqlReading* reading) {
  if (!liveStatement(stmt, "rda_cliExecute")) return RDA_CLI_INVALID_HANDLE;
  RDA_cliClearErrorList(&stmt->errors);
  if (badText(stmt, sql, length)) return RDA_CLI_ERROR;
  RdaSqlReading read;
  if (!readText(stmt, sql, length, reading, &read)) {
    rda_cliUnprepare(stmt);
    return RDA_CLI_ERROR;
  }
  if ((stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0) return fail(stmt, RDA_CLI_ROW_CURSOR_STATE, kCursorOpen);
  stmt->state &= ~(RDA_CLI_STMT_PREPARED | RDA_CLI_STMT_EXECUTED);
  sql = skipBlanks(sql, &length);
  if (!keepText(stmt, sql, length, read)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc,
             length == RDA_CLI_NTS ? "*** rda_cliExecDirectNew: can't allocate sqlStr\n"
                                   : "*** rda_cliPrepare: can't allocate sqlStr\n");
    return fail(stmt, RDA_CLI_ROW_NO_MEMORY, nullptr);
  }
  if (!RDA_cliTxnAdmit(stmt) || !inTransaction(stmt)) return RDA_CLI_ERROR;
  // Whatever the level: the text itself follows FOR.
  startArguments(stmt);
  const Execution running(stmt);
  RdaCliRing view{};
  if (RDA_opt1_cliOpenCursor(stmt, RDA_cliSentParams(stmt, &view), stmt->sqlText, RDA_CLI_OPEN_FIRST) == 0) return RDA_CLI_ERROR;
  // The text can be executed again with rda_cliExecute.
  stmt->state |= RDA_CLI_STMT_PREPARED;
  if (!RDA_cliTxnReadWhole(stmt)) {
    stmt->state &= ~RDA_CLI_STMT_PREPARED;
    return RDA_CLI_ERROR;
  }
  stmt->state |= RDA_CLI_STMT_EXECUTED;
  return withCutDigits(stmt, afterOpen(stmt));
}

int16_t rda_cliExecDirect(RDA_CliHSTMT* stmt, const wchar_t* sql, int32_t length, const RdaSqlReading* reading) {
  return static_cast<int16_t>(rda_cliExecDirectNew(stmt, sql, length, reading));
}

int32_t rda_cliExecImmediateSpecialCmd(RDA_CliHSTMT* stmt, const wchar_t* command, int32_t length) {
  if (!liveStatement(stmt, "rda_cliExecImmediateSpecialCmd")) return RDA_CLI_INVALID_HANDLE;
  RDA_cliClearErrorList(&stmt->errors);
  if (badText(stmt, command, length)) return RDA_CLI_ERROR;
  if ((stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0 && RDA_cliCloseCursor(stmt) == 0) return RDA_CLI_ERROR;
  command = skipBlanks(command, &length);
  if (rowsPending(stmt)) return fail(stmt, RDA_CLI_ROW_CURSOR_STATE, kPending);
  const size_t n = length == RDA_CLI_NTS ? std::wcslen(command) : static_cast<size_t>(length);
  if (n > static_cast<size_t>(kRdaCliMaxCommand)) {
    char message[96];
    std::snprintf(message, sizeof message, "Length of internal command exceeds supported limit of %d.",
                  static_cast<int>(kRdaCliMaxCommand));
    return fail(stmt, RDA_CLI_ROW_COMPLETION_UNKNOWN, message);
  }
  // The command, terminated, in a buffer of its own length.
  std::wstring text;
  try {
    text.assign(command, n);
  } catch (const std::bad_alloc&) {
    return fail(stmt, RDA_CLI_ROW_NO_MEMORY, nullptr);
  }
  if (!inTransaction(stmt)) return RDA_CLI_ERROR;

  const uint32_t before = stmt->errors.count;
  GIDU* req = commandRequest(stmt, text.data(), text.size());
  if (req == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** rda_cliExecDirect: memory allocation problem\n");
    // The builder may have said why already.
    if (stmt->errors.count == before) fail(stmt, RDA_CLI_ROW_NO_MEMORY, nullptr);
    return RDA_CLI_ERROR;
  }
  if (stmt->resultTree != nullptr) _xm_freeTree(stmt->resultTree);
  stmt->resultTree = _xm_allocTree(stmt->tree);
  const uint32_t connAdded = stmt->conn->errors.added;
  RDA_cliSendEvent(req, RDA_CLI_SEND_WAIT);

  if (stmt->errors.count > 0) {
    stmt->moreResults = lastResultSetErr(&stmt->errors) != 0 ? 0 : 1;
    stmt->endOfData = static_cast<uint32_t>(noDataErrOnly(&stmt->errors));
    if (stmt->errors.count > 0) {
      if (qvwcsnicmp(text.c_str(), kXaCommand, kXaCommandLength) == 0)
        TM_TRACEW(rda_cliTMHandle, 32, kSrc, L"*** rda_cliExecDirect: executed with warning: %ls\n", text.c_str());
      else
        TM_TRACEW(rda_cliTMHandle, 8, kSrc, L"*** rda_cliExecDirect: can't execute %ls\n", text.c_str());
      return RDA_CLI_ERROR;
    }
  }
  if ((stmt->state & RDA_CLI_STMT_CONFIRMED) == 0) {
    if (stmt->conn->errors.added == connAdded) fail(stmt, RDA_CLI_ROW_COMPLETION_UNKNOWN, "No confirmation received");
    return RDA_CLI_ERROR;
  }
  stmt->state |= RDA_CLI_STMT_EXECUTED;
  if (stmt->cols.count == 0) return RDA_CLI_SUCCESS;
  stmt->state |= RDA_CLI_STMT_CURSOR_OPEN;
  stmt->fetchFailed = 0;
  markBlock(stmt);
  return RDA_CLI_SUCCESS;
}

int32_t rda_cliMoreResults(RDA_CliHSTMT* stmt) {
  if (!liveStatement(stmt, "rda_cliExecute")) return RDA_CLI_INVALID_HANDLE;
  if (const int32_t closed = rda_cliFreeStmt(stmt, 0); closed != RDA_CLI_SUCCESS) return closed;
  if (stmt->moreResults == 0) return RDA_CLI_NO_DATA;
  if ((stmt->state & RDA_CLI_STMT_PREPARED) == 0) return fail(stmt, RDA_CLI_ROW_SEQUENCE, kNotPrepared);
  if (rowsPending(stmt)) return fail(stmt, RDA_CLI_ROW_CURSOR_STATE, kPending);
  if (!inTransaction(stmt)) return RDA_CLI_ERROR;
  if (RDA_opt1_cliOpenCursor(stmt, nullptr, nullptr, RDA_CLI_OPEN_NEXT) == 0) return RDA_CLI_ERROR;
  if (!RDA_cliTxnReadWhole(stmt)) return RDA_CLI_ERROR;
  if ((stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0) return RDA_CLI_SUCCESS;
  stmt->moreResults = 0;
  return RDA_CLI_NO_DATA;
}

int32_t rda_cliGetReturnValue(RDA_CliHSTMT* stmt) {
  if (!liveStatement(stmt, "rda_cliExecute")) return RDA_CLI_INVALID_HANDLE;
  if (stmt->returnValues == 0) {
    TM_TRACE(rda_cliTMHandle, 16, kSrc, "No output parameters are bound\n");
    return RDA_CLI_SUCCESS;
  }
  if (const int32_t closed = rda_cliFreeStmt(stmt, 0); closed != RDA_CLI_SUCCESS) return closed;
  if (RDA_opt1_cliOpenCursor(stmt, nullptr, nullptr, RDA_CLI_OPEN_RESULT) == 0) return RDA_CLI_ERROR;
  const RDA_CliCol* first = firstDescribed(stmt);
  const int32_t result = first != nullptr && (stmt->endOfData == 0 || first->values.count > 0)
                             ? rda_cliFetchReturnVal(stmt)
                             : RDA_CLI_NO_DATA;
  // The return values' cursor is closed; what their delivery reported
  // stays for the caller.
  if ((stmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0) (void)RDA_cliCloseCursor(stmt);
  return result;
}
