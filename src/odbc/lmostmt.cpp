// Statements of the ODBC layer: their records, prepare, execution with the
// parameters' values, data at execution, and the commit that follows a
// statement in autocommit mode.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

#include "common/qvunicode.h"
#include "src/odbc/cores.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/lmoparam.h"
#include "src/odbc/odbcwidebuf.h"
#include "src/odbc/odbcwide.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_cursor.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_exec.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_param.h"
#include "src/rdaclient/rdacli_sqlkind.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/lmostmt";
constexpr int32_t kNts = -3;

// Table rows of the diagnostics named here.
constexpr int32_t kErrCType = 54;          // S1003
constexpr int32_t kErrSqlType = 55;        // S1004
constexpr int32_t kErrOutOfRange = 31;     // 22003
constexpr int32_t kErrArgument = 57;       // S1009
constexpr int32_t kErrOption = 63;         // S1092
constexpr int32_t kErrNoDataPending = 81;  // S1DE0
constexpr int32_t kErrParamCount = 10;     // 07001 (07002 in ODBC 3)

constexpr int16_t kCDefault = 99;

int16_t invalidStatement(const char* line) {
  TR_TRACE(kSrc, htrODBC, 2, "%s", line);
  return -2;
}

// The text begins with the driver-command prefix "_QV_", in any case.
bool isSpecialCommand(const wchar_t* text, int32_t length) {
  if (text == nullptr) return false;
  static constexpr wchar_t kPrefix[] = L"_QV_";
  for (int32_t i = 0; i < 4; ++i) {
    if (length != kNts && i >= length) return false;
    if (text[i] == L'\0' || static_cast<wchar_t>(std::towupper(static_cast<wint_t>(text[i]))) != kPrefix[i])
      return false;
  }
  return true;
}

// A driver command that names an information type ("_QV_SET_INFO n ...",
// "_QV_GET_INFO n ...") with a number beyond 32 bits: the server could
// take it for another type.
bool infoTypeOutOfRange(const wchar_t* text, int32_t length) {
  static constexpr const wchar_t* kCommands[] = {L"_QV_SET_INFO ", L"_QV_GET_INFO "};
  const int64_t n = length == kNts ? static_cast<int64_t>(std::wcslen(text)) : length;
  for (const wchar_t* command : kCommands) {
    const auto size = static_cast<int64_t>(std::wcslen(command));
    if (n < size || qvwcsnicmp(text, command, static_cast<size_t>(size)) != 0) continue;
    int64_t i = size;
    if (i < n && (text[i] == L'-' || text[i] == L'+')) ++i;
    const int64_t first = i;
    int64_t value = 0;
    for (; i < n && text[i] >= L'0' && text[i] <= L'9'; ++i) {
      value = value * 10 + (text[i] - L'0');
      if (value > int64_t{INT32_MAX} + 1) return true;
    }
    return i > first && value > (text[first - 1] == L'-' ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX});
  }
  return false;
}

// A text length the driver takes: a count, or -3 for a terminated text.
bool badTextLength(int32_t length) { return length < 0 && length != kNts; }

// A text and its length: the length is bad, or runs past the text's end.
template <class Ch>
bool badText(const Ch* text, int32_t length) {
  return badTextLength(length) || lmoTextEndsEarly(text, length, sizeof(Ch));
}

void freeSavedText(LmoStmt* s) {
  QvReleaseWstr(s->savedText);
  s->savedText = nullptr;
  s->savedTextLength = 0;
}

// Keeps a direct execution's text while it waits for data at execution.
bool saveText(LmoStmt* s, const wchar_t* text, int32_t length) {
  freeSavedText(s);
  if (text == nullptr) return true;
  const int64_t n = length == kNts ? static_cast<int64_t>(std::wcslen(text)) : length;
  s->savedText = QvAllocateWstr(n + 1);
  if (s->savedText == nullptr) return false;
  std::wmemcpy(s->savedText, text, static_cast<size_t>(n));
  s->savedTextLength = static_cast<int32_t>(n);
  return true;
}

// Binds the statement's parameters with the client, numbers 1, 2, ... up
// to the first one missing (or, for an execution, not ready). Input
// parameters go with their prepared values, output parameters with the
// application's buffers; long data with its chunks. The first failure.
int32_t bindWithClient(LmoStmt* s, bool chunks, const char* name) {
  for (uint32_t n = 1; n <= UINT16_MAX; ++n) {
    LmoParam* p = n <= s->markers ? lmoFindParam(s, static_cast<uint16_t>(n)) : nullptr;
    if (p == nullptr || (!chunks && p->ready == 0)) break;
    const bool input = p->direction != kLmoParamOutput;
    if (chunks && input && lmoIsLongParam(p) && p->prepared == nullptr &&
        (p->preparedLength == kLmoDataAtExec && (p->ready != 0 || lmoChunkBytes(&p->chunks) > 0)))
      p->preparedLength = lmoChunkBytes(&p->chunks);
    const int32_t r = rda_cliBindParam(s->rdaStmt, static_cast<int32_t>(n), p->cType, p->sqlType, p->columnSize,
                                       p->decimalDigits, input ? p->prepared : p->value,
                                       input ? &p->preparedLength : p->indicator,
                                       chunks && input && lmoIsLongParam(p) ? &p->chunks : nullptr, p->direction,
                                       p->bufferLength);
    if (r != 0) {
      TR_TRACE(kSrc, htrODBC, 2, "%s: RDA_cliBindParam failed", name);
      return r;
    }
  }
  return 0;
}

// Ends an execution: nothing prepared for it is kept but the buffers of the
// prepared values, which the next execution fills again.
void endExecution(LmoStmt* s) {
  s->pendingCount = 0;
  s->currentParam = nullptr;
  if (lmoRingEmpty(&s->params)) return;
  for (LmoLink* l = s->params.next; l != &s->params; l = l->next) lmoClearParamValue(reinterpret_cast<LmoParam*>(l));
}

// Ends an execution refused before the client was given its text: a
// direct execution's text replaced the prepared one, so none is left for
// SQLExecute, as after a text the server refused.
void endRefused(LmoStmt* s, bool direct) {
  endExecution(s);
  if (direct) rda_cliUnprepare(s->rdaStmt);
}

// A cancel that came since the statement's last call ends the
// data-at-execution sequence under way.
void takeCancel(LmoStmt* s) {
  if (s->cancelled.exchange(0, std::memory_order_acq_rel) != 0 && s->pendingCount != 0) endExecution(s);
}

}  // namespace

void lmoEndFailedStatement(LmoStmt* s, const char* name) {
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    %s: the failed statement's transaction ends", name);
  if (s->rdaStmt != nullptr) (void)rda_cliAutocommit(s->rdaStmt, -1);
}

namespace {

// A searched UPDATE or DELETE (no RETURNING) that the server says changed
// no row.
bool changedNoRow(const LmoStmt* s) {
  const RDA_CliHSTMT* c = s->rdaStmt;
  if (c->resultKind != RDA_CLI_RESULT_ROWCOUNT || c->rowCount != 0 || c->sqlReading.kind != RdaSqlKind::Write)
    return false;
  RdaSqlScanner words(c->sqlText);
  const RdaSqlToken first = words.next();
  return first.is(L"UPDATE") || first.is(L"DELETE");
}

// The client's answer to an execution, its transaction then ended as
// autocommit asks (not after a driver command): the result to answer. An
// ODBC 3 application is told SQL_NO_DATA for a searched UPDATE or DELETE
// that changed no row; an ODBC 2 one SQL_SUCCESS, and so is any application
// under iODBC, whose state machine takes SQL_NO_DATA from no execution:
// after it iODBC refuses SQLRowCount, and after SQLParamData every call on
// the statement, its free too.
int32_t afterExecution(LmoStmt* s, int32_t c, const char* name, bool special) {
  lmoParamSetsAfter(s, c);
  if (c != 0 && c != 1 && c != 100) TR_TRACE(kSrc, htrODBC, 2, "%s: RDA_cliExecute failed", name);
  if (special || s->rdaStmt == nullptr) return c;
  const int32_t r = rda_cliAutocommit(s->rdaStmt, c);
  if (r != c) TR_TRACE(kSrc, htrODBC, 2, "    %s: Autocommit failed", name);
  if (r == 0 && s->dbc->env != nullptr && s->dbc->env->odbcVersion == 3 && !QvUnderIodbc() && changedNoRow(s)) {
    if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    %s: no row changed", name);
    return 100;
  }
  return r;
}

// An execution on a statement known to be live.
int16_t lmoExecuteWOn(LmoStmt* s, const wchar_t* text, int32_t length, const char* name, bool direct);

int16_t lmoExecuteW(LmoStmt* stmt, const wchar_t* text, int32_t length, const char* name, bool direct) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) {
    if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    lmoExecute: called");
    TR_TRACE(kSrc, htrODBC, 2, "%s: Bad Statment handle", name);
    return -2;
  }
  return lmoExecuteWOn(s, text, length, name, direct);
}

int16_t lmoExecuteWOn(LmoStmt* s, const wchar_t* text, int32_t length, const char* name, bool direct) {
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    lmoExecute: called");
  // The call's records replace the last call's, the client's too: a
  // refusal below does not reach the client.
  lmoClearStmtErrors(s);
  takeCancel(s);
  // Data at execution is awaited: only SQLParamData, SQLPutData or a
  // cancel may come now.
  if (s->pendingCount != 0) {
    TR_TRACE(kSrc, htrODBC, 2, "%s: data at execution is pending", name);
    lmoAddError(&s->errors, kLmoErrSequence, 0, "data at execution is pending for a parameter");
    return -1;
  }
  ++s->rowSerial;
  lmoParamSetsStart(s);
  s->specialCommand = text != nullptr && isSpecialCommand(text, length) ? 1 : 0;
  // A direct execution's text replaces the prepared one.
  if (direct) s->prepared = 0;
  if (lmoRefuseOnLostConnection(s)) {
    endRefused(s, direct);
    return -1;
  }
  if (s->specialCommand != 0 && infoTypeOutOfRange(text, length)) {
    TR_TRACE(kSrc, htrODBC, 2, "%s: information type out of range", name);
    lmoAddError(&s->errors, kErrOutOfRange, 0, "the information type of the driver command is out of range");
    endRefused(s, direct);
    return -1;
  }

  // The markers of the text: of the one given (read once here, and the
  // reading goes with the text to the client), or of the prepared one.
  s->markers = 0;
  RdaSqlReading reading;
  const bool read = direct && s->specialCommand == 0;
  if (read) reading = RDA_cliReadSql(text, length == kNts ? -1 : length < 0 ? 0 : length);
  // A text that ends inside a comment is refused before anything is sent,
  // and before any value is asked for at execution.
  if (reading.openComment) {
    TR_TRACE(kSrc, htrODBC, 2, "%s: the SQL text ends inside a comment", name);
    lmoAddError(&s->errors, kLmoErrSyntax, 0, kRdaSqlOpenCommentText);
    endRefused(s, direct);
    return -1;
  }
  if (!lmoRingEmpty(&s->params) || s->specialCommand == 0) {
    if (read) s->markers = reading.markers;
    else if (direct) s->markers = RDAutil_getParamCount(text, length);
    else if (s->rdaStmt != nullptr) s->markers = s->rdaStmt->sqlReading.markers;
  }
  // Every marker needs its parameter: the server would be sent fewer
  // values than the text asks for.
  if (const uint32_t unbound = s->specialCommand == 0 ? lmoUnboundMarker(s) : 0; unbound != 0) {
    char message[96];
    std::snprintf(message, sizeof message, "%s: no parameter is bound to marker %u of the %u the statement has",
                  name, static_cast<unsigned>(unbound), static_cast<unsigned>(s->markers));
    TR_TRACE(kSrc, htrODBC, 2, "%s", message);
    lmoAddError(&s->errors, kErrParamCount, 0, message);
    endRefused(s, direct);
    return -1;
  }
  int16_t r = CheckAndPrepareDataAtExecParams(s, 0);
  if (r == -1) {
    TR_TRACE(kSrc, htrODBC, 2, "%s: BindParameter conversion not supported", name);
    endRefused(s, direct);
  } else if (r == 99) {
    if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "%s: needs more data", name);
    freeSavedText(s);
    if (direct && !saveText(s, text, length)) {
      lmoAddError(&s->errors, kLmoErrMemory, 0, nullptr);
      endRefused(s, direct);
      r = -1;
    }
  } else {
    int32_t c = bindWithClient(s, false, name);
    if (c == 0) {
      if (direct && s->specialCommand != 0) c = rda_cliExecImmediateSpecialCmd(s->rdaStmt, text, length);
      else if (direct) c = rda_cliExecDirect(s->rdaStmt, text, length, &reading);
      else c = rda_cliExecute(s->rdaStmt);
      c = afterExecution(s, c, name, s->specialCommand != 0);
      endExecution(s);
    } else {
      endRefused(s, direct);
    }
    r = static_cast<int16_t>(c);
  }
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    lmoExecute: returns %s", MapRetCodeToStr(r));
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

namespace {

// The driver's side of a statement goes: its parameters, its saved text,
// its boundary buffers, its handle.
void destroyStatement(LmoStmt* s) {
  lmoRingRemove(&s->dbcLink);
  lmoFreeParams(s);
  freeSavedText(s);
  lmoFreeWideShadows(s);
  lmoUnregister(s);
  lmoClearErrorList(&s->errors);
  // Calls that found the statement before it went may still read it.
  lmoRetireRecord(s);
}

}  // namespace

void lmoDropStatements(LmoDbc* dbc) {
  while (LmoLink* l = lmoRingPopFirst(&dbc->stmts)) {
    auto* s = reinterpret_cast<LmoStmt*>(reinterpret_cast<char*>(l) - offsetof(LmoStmt, dbcLink));
    // A client statement the disconnect has not freed goes with it.
    if (s->rdaStmt != nullptr) (void)rda_cliFreeStmt(s->rdaStmt, 1);
    destroyStatement(s);
  }
}

int16_t QVSQLAllocStmt(LmoDbc* dbc, LmoStmt** out) {
  if (out != nullptr) *out = nullptr;
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) return invalidStatement("SQLAllocStmt: Invalid hdbc handle");
  lmoClearErrorList(&d->errors);
  if (lmoConnectionLost(d)) {
    lmoTellLoss(d, &d->errors, nullptr);
    return -1;
  }
  auto* s = new (std::nothrow) LmoStmt{};
  if (s == nullptr || lmoRegister(LmoKind::Stmt, s) == 0) {
    delete s;
    TR_TRACE(kSrc, htrODBC, 1, "SQLAllocStmt: Cannot allocate win Statement");
    return -1;
  }
  s->self = s;
  s->dbc = d;
  s->params.next = s->params.prev = &s->params;
  const int32_t r = rda_cliAllocStmt(d->rdaDbc, &s->rdaStmt);
  if (r != 0 && r != 1) {
    QVSQLFreeStmt(s, 1);
    return static_cast<int16_t>(r);
  }
  lmoRingAppend(&d->stmts, &s->dbcLink);
  if (out != nullptr) *out = s;
  return static_cast<int16_t>(r);
}

bool lmoCursorHoldsTransaction(const LmoStmt* stmt) { return rda_cliCursorAtServer(stmt->rdaStmt); }

bool lmoCommitBeforeDisconnect(LmoDbc* d) {
  RDA_CliHDBC* c = d->rdaDbc;
  if (c == nullptr || rda_cliCommitBeforeDisconnect(c) != 0) return true;
  TR_TRACE(kSrc, htrODBC, 2, "    SQLDisconnect: Autocommit failed");
  // The commit's records stay with the connection, past the disconnect;
  // when the association went, its loss says what became of the commit,
  // and the disconnect tells it.
  if (lmoConnectionOpen(d)) lmoMoveClientRecords(d);
  return false;
}

int16_t lmoCommitAfterCursor(LmoStmt* s, bool held, const char* name) {
  if (rda_cliCursorEnded(s->dbc->rdaDbc, s->rdaStmt, held) == 0) return 0;
  TR_TRACE(kSrc, htrODBC, 2, "    %s: Autocommit failed", name);
  return -1;
}

int16_t QVSQLFreeStmt(LmoStmt* stmt, uint16_t option) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return invalidStatement("SQLFreeStmt: Invalid statement handle");
  return QVSQLFreeStmtOn(s, option);
}

int16_t QVSQLFreeStmtOn(LmoStmt* s, uint16_t option) {
  lmoClearErrorList(&s->errors);
  const bool held = lmoCursorHoldsTransaction(s);
  int32_t freed = 0;
  if (s->rdaStmt != nullptr) {
    freed = rda_cliFreeStmt(s->rdaStmt, static_cast<int16_t>(option));
    // A drop has freed the client's statement in any case, a close has
    // closed the cursor (with information when the server was not told).
    if (freed != 0 && freed != 1) return static_cast<int16_t>(freed);
  }
  switch (option) {
    case 0: {  // SQL_CLOSE: a data-at-execution sequence under way ends too
      ++s->rowSerial;
      if (s->pendingCount != 0) endExecution(s);
      // The cursor is closed whatever the server said: a close the server
      // could not be told of, or whose commit failed, answers with
      // information (the records say which).
      const int16_t c = lmoCommitAfterCursor(s, held, "SQLFreeStmt");
      return c != 0 ? int16_t{1} : static_cast<int16_t>(freed);
    }
    case 1: {  // SQL_DROP
      LmoDbc* d = s->dbc;
      destroyStatement(s);
      // The handle is gone: what the server was not told, or a failed
      // commit, leaves its diagnostics on the connection, and the drop
      // says there is something to read there.
      const bool failed = d->rdaDbc != nullptr && rda_cliCursorEnded(d->rdaDbc, nullptr, held) != 0;
      if (freed == 0 && !failed) return 0;
      lmoMoveClientRecords(d);
      return 1;
    }
    case 2:  // SQL_UNBIND: the client dropped its column bindings
      s->highestBoundColumn = 0;
      return 0;
    case 3:  // SQL_RESET_PARAMS
      lmoFreeParams(s);
      return 0;
    default:
      lmoAddError(&s->errors, kErrOption, 0, "SQLFreeStmt: Option type out of range");
      TR_TRACE(kSrc, htrODBC, 2, "SQLFreeStmt: Option type out of range");
      return -1;
  }
}

// ---------------------------------------------------------------------------
// Prepare and execute

namespace {

template <class Ch>
int16_t prepare(LmoStmt* stmt, const Ch* text, int32_t length, const char* name) {
  LmoStmt* s = lmoLiveStmt(stmt);
  char line[64];
  if (s == nullptr) {
    std::snprintf(line, sizeof line, "%s: Invalid statement handle", name);
    return invalidStatement(line);
  }
  lmoClearErrorList(&s->errors);
  if (text == nullptr) {
    std::snprintf(line, sizeof line, "%s: Statement is NULL", name);
    // The narrow form says so in the diagnostic too.
    lmoAddError(&s->errors, kErrArgument, 0, sizeof(Ch) == 1 ? line : nullptr);
    TR_TRACE(kSrc, htrODBC, 2, "%s", line);
    return -1;
  }
  if (badText(text, length)) {
    lmoAddError(&s->errors, kLmoErrBadLength, 0, nullptr);
    TR_TRACE(kSrc, htrODBC, 2, "%s: Length invalid <%d>", name, static_cast<int>(length));
    return -1;
  }
  ++s->rowSerial;
  s->prepared = 0;
  if (lmoRefuseOnLostConnection(s)) return -1;
  int32_t r = 0;
  if constexpr (sizeof(Ch) == 1) r = rda_cliPrepare(s->rdaStmt, text, length);
  else r = rda_cliPrepareW(s->rdaStmt, text, length);
  int16_t markers = 0;
  if (r == 0 && rda_cliNumParams(s->rdaStmt, &markers) == 0) s->prepared = 1;
  return static_cast<int16_t>(r);
}

// A direct execution's text: given, with a length the driver takes.
template <class Ch>
bool refusedText(LmoStmt* s, const Ch* text, int32_t length) {
  if (text != nullptr && !badText(text, length)) return false;
  lmoClearErrorList(&s->errors);
  if (text == nullptr) {
    lmoAddError(&s->errors, kErrArgument, 0, "SQLExecDirect: Statement is NULL");
    TR_TRACE(kSrc, htrODBC, 2, "SQLExecDirect: Statement is NULL");
  } else {
    lmoAddError(&s->errors, kLmoErrBadLength, 0, nullptr);
    TR_TRACE(kSrc, htrODBC, 2, "SQLExecDirect: Length invalid <%d>", static_cast<int>(length));
  }
  return true;
}

}  // namespace

int16_t QVSQLPrepare(LmoStmt* stmt, char* text, int32_t length) { return prepare(stmt, text, length, "SQLPrepare"); }

int16_t QVSQLPrepareW(LmoStmt* stmt, wchar_t* text, int32_t length) {
  return prepare(stmt, text, length, "SQLPrepareW");
}

int16_t QVSQLExecute(LmoStmt* stmt) {
  if (lmoLiveStmt(stmt) == nullptr) return invalidStatement("SQLExecute: Invalid stmt handle");
  return lmoExecuteWOn(stmt, nullptr, 0, "SQLExecute", false);
}

int16_t QVSQLExecDirectW(LmoStmt* stmt, wchar_t* text, int32_t length) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return invalidStatement("SQLExecDirect: Invalid stmt handle");
  return QVSQLExecDirectWOn(s, text, length);
}

int16_t QVSQLExecDirectWOn(LmoStmt* s, wchar_t* text, int32_t length) {
  if (refusedText(s, text, length)) return -1;
  return lmoExecuteWOn(s, text, length, "SQLExecDirect", true);
}

int16_t QVSQLExecDirect(LmoStmt* stmt, char* text, int32_t length) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return invalidStatement("SQLExecDirect: Invalid stmt handle");
  if (refusedText(s, text, length)) return -1;
  wchar_t* wide = QvMbsToWcs(text, length, true);
  if (wide == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLExecDirect: Out of memory");
    return -1;
  }
  // The characters the bytes make.
  const int16_t r = lmoExecuteW(s, wide, static_cast<int32_t>(std::wcslen(wide)), "SQLExecDirect", true);
  QvReleaseWstr(wide);
  return r;
}

// ---------------------------------------------------------------------------
// Parameters

int16_t QVSQLBindParameter(LmoStmt* stmt, uint16_t parameter, int16_t ioType, int16_t cType, int16_t sqlType,
                           uint64_t columnSize, int16_t decimalDigits, void* value, int64_t bufferLength,
                           int64_t* indicator) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return invalidStatement("SQLBindParam: Invalid statement handle");
  lmoClearErrorList(&s->errors);
  char text[96];
  // Numbers start at 1. A number beyond the markers of the text prepared
  // last raises the count of bound parameters: the next text may have
  // that many (an execution sends those its own markers ask for).
  if (parameter == 0) {
    std::snprintf(text, sizeof text, "SQLBindParam: Parameter number <%u> is invalid", static_cast<unsigned>(parameter));
    TR_TRACE(kSrc, htrODBC, 2, "%s", text);
    lmoAddError(&s->errors, kLmoErrDescriptorIndex, 0, text);
    return -1;
  }
  if (CheckBufType(cType) != 0) {
    std::snprintf(text, sizeof text, "SQLBindParam: Buffer data type <%d> not supported", cType);
    lmoAddError(&s->errors, kErrCType, 0, text);
    return -1;
  }
  if (CheckSQLType(sqlType) != 0) {
    std::snprintf(text, sizeof text, "SQLBindParam: SQL data type <%d> not supported", sqlType);
    lmoAddError(&s->errors, kErrSqlType, 0, text);
    return -1;
  }
  LmoParam* p = lmoFindParam(s, parameter);
  if (p == nullptr) {
    void* handle = nullptr;
    p = static_cast<LmoParam*>(GAllocMem(&handle, sizeof(LmoParam)));
    if (p == nullptr) {
      lmoAddError(&s->errors, kLmoErrMemory, 0, nullptr);
      TR_TRACE(kSrc, htrODBC, 1, "SQLBindParam: Cannot allocate windows memory for parameter");
      return -1;
    }
    *p = LmoParam{};
    p->memHandle = handle;
    p->chunks.next = p->chunks.prev = &p->chunks;
    lmoRingAppend(&s->params, &p->link);
  }
  if (cType == kCDefault) {
    const int16_t c = lmoDefaultCType(s, sqlType);
    if (c == -1) TR_TRACE(kSrc, htrODBC, 64, "SQLBindParam: Default type not found");
    else cType = c;
  }
  lmoFreeParamValue(p);
  p->number = parameter;
  p->direction = (ioType & 3) != 0 ? kLmoParamInput : kLmoParamOutput;
  p->cType = cType;
  p->sqlType = sqlType;
  p->columnSize = columnSize;
  p->decimalDigits = decimalDigits;
  p->value = value;
  p->indicator = indicator;
  p->bufferLength = bufferLength;
  p->bindCType = cType;
  p->preparedLength = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Data at execution

int16_t QVSQLParamData(LmoStmt* stmt, void** value) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return invalidStatement("SQLParamData: Invalid stmt handle");
  lmoClearErrorList(&s->errors);
  takeCancel(s);
  if (s->pendingCount == 0) {
    lmoAddError(&s->errors, kErrNoDataPending, 0, "LmParamData: No data at execution time for the parameter");
    return -1;
  }
  LmoLink* from = s->params.next;
  if (s->currentParam != nullptr) {
    --s->pendingCount;
    from = s->currentParam->link.next;
  }
  for (LmoLink* l = from; l != &s->params; l = l->next) {
    auto* p = reinterpret_cast<LmoParam*>(l);
    if (p->direction != kLmoParamOutput && p->preparedLength == kLmoDataAtExec && p->ready == 0) {
      s->currentParam = p;
      if (value != nullptr) *value = p->value;
      return 99;
    }
  }

  // Every value is there: the statement runs.
  ++s->rowSerial;
  if (lmoRefuseOnLostConnection(s)) {
    endExecution(s);
    return -1;
  }
  int32_t c = bindWithClient(s, true, "SQLParamData");
  if (c == 0) {
    c = s->savedText != nullptr ? rda_cliExecDirect(s->rdaStmt, s->savedText, s->savedTextLength)
                                : rda_cliExecute(s->rdaStmt);
    c = afterExecution(s, c, "SQLParamData", false);
  }
  endExecution(s);
  return static_cast<int16_t>(c);
}

int16_t QVSQLPutData(LmoStmt* stmt, void* data, int64_t length) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return invalidStatement("SQLPutData: Invalid stmt handle");
  lmoClearErrorList(&s->errors);
  takeCancel(s);
  if (s->pendingCount == 0) {
    lmoAddError(&s->errors, kErrNoDataPending, 0, "LmPutData: No data to be sent for parameter at execution time");
    return -1;
  }
  LmoParam* p = s->currentParam;
  if (p == nullptr) {
    lmoAddError(&s->errors, kLmoErrSequence, 0, "LmPutData: Function sequence error");
    return -1;
  }
  if (p->preparedLength != kLmoDataAtExec) {
    // A second piece of a value that comes whole: an error with an error's
    // state (HY019; S1000 to an ODBC 2 application, which has no such
    // state).
    char text[128];
    std::snprintf(text, sizeof text,
                  "Non-character and non-binary data sent in pieces - LmPutData: a second piece for SQLType=%d",
                  p->sqlType);
    const LmoEnv* env = s->dbc != nullptr ? s->dbc->env : nullptr;
    lmoAddSQLState(&s->errors, env != nullptr && env->odbcVersion == 3 ? "HY019" : "S1000", 99, text);
    endExecution(s);
    return -1;
  }
  // A refused piece ends the data-at-execution sequence, as the driver
  // managers' state tables have it: the statement goes nowhere without it.
  const int16_t r = lmoPutDataValue(s, p, data, length);
  if (r == -1) endExecution(s);
  return r;
}

// ---------------------------------------------------------------------------
// Cursor names and cancel

int16_t QVSQLSetCursorName(LmoStmt* stmt, char* name, int16_t length) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return -2;
  lmoClearErrorList(&s->errors);
  // A length is a count or -3: the client never copies by any other.
  if (badTextLength(length)) {
    lmoAddError(&s->errors, kLmoErrBadLength, 0, nullptr);
    TR_TRACE(kSrc, htrODBC, 2, "SQLSetCursorName: Length invalid <%d>", static_cast<int>(length));
    return -1;
  }
  return static_cast<int16_t>(rda_cliSetCursorName(s->rdaStmt, name, length));
}

int16_t QVSQLGetCursorName(LmoStmt* stmt, char* name, int16_t bufferLength, int16_t* nameLength) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return invalidStatement("SQLGetCursorName: Invalid statement handle");
  lmoClearErrorList(&s->errors);
  if (bufferLength < 0) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetCursorName: Length of the name buffer negative");
    lmoAddError(&s->errors, kLmoErrBadLength, 0, "SQLGetCursorName: Length of the name buffer negative");
    return -1;
  }
  int16_t local = 0;
  if (nameLength == nullptr) nameLength = &local;
  const int32_t r = rda_cliGetCursorName(s->rdaStmt, name, bufferLength, nameLength);
  if (r != 0) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetCursorName: rda_cliGetCursorName returns error");
    return static_cast<int16_t>(r);
  }
  if (*nameLength == kNts)
    *nameLength = name != nullptr && bufferLength > 0 ? static_cast<int16_t>(strnlen(name, bufferLength)) : 0;
  return 0;
}

// Runs outside the connection's lock (the export calls it directly), so
// that it can reach a statement whose connection another call holds: it
// touches neither the diagnostics nor anything else of the record.
int16_t QVSQLCancel(LmoStmt* stmt) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return invalidStatement("SQLCancel: Invalid stmt handle");
  s->cancelled.store(1, std::memory_order_release);
  return static_cast<int16_t>(rda_cliCancel(s->rdaStmt));
}

int16_t lmoCloseCursorOnCancel(LmoStmt* stmt) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr || s->rdaStmt == nullptr || (s->rdaStmt->state & RDA_CLI_STMT_CURSOR_OPEN) == 0) return 0;
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    SQLCancel: nothing under way, the cursor is closed");
  return QVSQLFreeStmt(s, 0);
}
