// Connection and statement options: most are kept by the driver itself,
// query time-out and row limit by the RDA client, and an open server
// session is told of autocommit, isolation and catalog changes with driver
// commands. The exported SQLExecuteCustomCommand runs such a command.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/odbc/cores.h"
#include "src/odbc/exports.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoinit.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_options.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/lmooption";
constexpr int32_t kErrBadValue = 57;  // S1009
constexpr const char* kSpecialPrefix = "_QV_";

// Option numbers.
constexpr uint16_t kQueryTimeout = 0;
constexpr uint16_t kMaxRows = 1;
constexpr uint16_t kAsyncEnable = 4;
constexpr uint16_t kAccessMode = 101;
constexpr uint16_t kAutocommit = 102;
constexpr uint16_t kLoginTimeout = 103;
constexpr uint16_t kOptTrace = 104;
constexpr uint16_t kTxnIsolation = 108;
constexpr uint16_t kCurrentQualifier = 109;
constexpr uint16_t kOdbcCursors = 110;
constexpr uint16_t kConnectionTimeout = 113;
constexpr uint16_t kAppWcharType = 1061;
constexpr uint16_t kConnectionDead = 1209;
constexpr uint16_t kNoScan = 2;
constexpr uint16_t kMaxLength = 3;
constexpr uint16_t kConcurrency = 7;
constexpr uint16_t kRetrieveData = 11;

// Statement options with one value in force whatever is asked, and why.
struct StandingOption {
  uint16_t option;
  const char* name;
  uint32_t value;
  const char* why;
};
constexpr StandingOption kStandingOptions[] = {
    {kNoScan, "SQL_NOSCAN", 0, "escape sequences are left to the server"},
    {kMaxLength, "SQL_MAX_LENGTH", 0, "values come whole"},
    {kConcurrency, "SQL_CONCURRENCY", 1, "cursors are read-only"},
    {kRetrieveData, "SQL_RETRIEVE_DATA", 1, "a fetch delivers the row"},
};
const StandingOption& standingOption(uint16_t option) {
  for (const StandingOption& o : kStandingOptions)
    if (o.option == option) return o;
  return kStandingOptions[0];
}

int16_t addError(LmoErrorList* list, int32_t index, int32_t traceLevel, const char* text, int16_t result) {
  if (text != nullptr) TR_TRACE(kSrc, htrODBC, traceLevel, "%s", text);
  lmoAddError(list, index, 0, text);
  return result;
}

int16_t notCapable(LmoErrorList* list, const char* text) { return addError(list, kLmoErrNotCapable, 16, text, -1); }

// The client's options are 32-bit: a greater value is taken as the
// greatest, and the application told so.
uint32_t clientValue(uint64_t value, bool* changed) {
  *changed = value > UINT32_MAX;
  return *changed ? UINT32_MAX : static_cast<uint32_t>(value);
}

// A text inside the single quotes of a driver command: its quotes doubled.
std::string quoted(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    out += *c;
    if (*c == '\'') out += '\'';
  }
  return out;
}

// Tells an open session of a changed setting; 0 when the connection is
// not open.
int16_t tellServer(LmoDbc* d, const std::string& command) {
  if (!lmoConnectionOpen(d)) return 0;
  return QvExecuteCustomCommand(d, command.c_str());
}

constexpr const char* kAutocommitNotTold =
    "General warning - the commit was made and stored the transaction; autocommit is still off, as the server could "
    "not be told of it";

// The server refused an R-BeginTransaction of the connection since it had
// refused `before` of them (rda_cliBeginsRefused): the request that went
// with it was not carried out, and the association stands.
bool beginRefusedSince(LmoDbc* d, uint32_t before) {
  return rda_cliBeginsRefused(d->rdaDbc) != before && lmoConnectionOpen(d);
}

int16_t executeCustom(LmoDbc* d, const char* command) {
  if (ODBCTrace != 0)
    TR_TRACE(kSrc, htrODBC, 64, "    SQLExecuteCustomCommand: called with query:%s", command != nullptr ? command : "");
  LmoStmt* s = nullptr;
  int16_t r = QVSQLAllocStmt(d, &s);
  if ((r == 0 || r == 1) && s != nullptr) {
    std::string text = command != nullptr ? command : "";
    const int16_t executed = command != nullptr ? QVSQLExecDirect(s, text.data(), -3) : int16_t{-1};
    const bool failed = executed != 0 && executed != 1 && executed != 100;
    if (failed) lmoMoveStmtErrors(s, d);
    const int16_t dropped = QVSQLFreeStmt(s, 1);
    r = failed ? executed : dropped;
  } else if (r == 0 || r == 1) {
    r = -1;
  }
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    SQLExecuteCustomCommand: returns %s", MapRetCodeToStr(r));
  return r;
}

void put32(void* value, int64_t number) {
  const auto v = static_cast<uint32_t>(number);
  std::memcpy(value, &v, sizeof v);
}

}  // namespace

bool lmoConnectionOpen(LmoDbc* dbc) {
  uint32_t value = 0;
  if (dbc == nullptr || dbc->rdaDbc == nullptr) return false;
  if (rda_cliGetConnectOption(dbc->rdaDbc, RDA_CLI_CONN_OPT_ASSOCIATED, &value) != 0) return false;
  return value != 0;
}

bool lmoConnectionLost(LmoDbc* dbc) { return (dbc->flags & kLmoDbcConnected) != 0 && !lmoConnectionOpen(dbc); }

bool lmoRefuseOnLostConnection(LmoStmt* stmt) {
  if (!lmoConnectionLost(stmt->dbc)) return false;
  TR_TRACE(kSrc, htrODBC, 2, "The connection to the server was lost");
  lmoClearStmtErrors(stmt);
  lmoTellLoss(stmt->dbc, &stmt->errors, nullptr);
  return true;
}

void lmoConnectionLostError(LmoErrorList* list, const char* more) {
  // The text the loss itself was reported with, under the state of a failed
  // link.
  const wchar_t* lost = rda_cliRowMessage(RDA_CLI_ROW_CONNECTION_LOST);
  std::wstring message = lost != nullptr ? lost : L"RDA error: Connection failure";
  if (more != nullptr) {
    message += L" - ";
    for (const char* c = more; *c != '\0'; ++c) message += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  }
  lmoAddSQLStateW(list, L"08S01", 0, message.c_str());
}

void lmoTellLoss(LmoDbc* dbc, LmoErrorList* list, const char* more) {
  std::vector<wchar_t> untold(kQvMessageSize);
  int32_t native = 0;
  if (dbc == nullptr || !rda_cliTakeUntoldLoss(dbc->rdaDbc, untold.data(), &native)) {
    lmoConnectionLostError(list, more);
    return;
  }
  std::wstring message = untold.data();
  if (more != nullptr) {
    message += L" - ";
    for (const char* c = more; *c != '\0'; ++c) message += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  }
  lmoAddSQLStateW(list, L"08S01", native, message.c_str());
}

int16_t QvExecuteCustomCommand(LmoDbc* dbc, const char* command) {
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLExecuteCustomCommand: Invalid hdbc handle");
    return -2;
  }
  return executeCustom(d, command);
}

int16_t QVSQLSetConnectOption(LmoDbc* dbc, uint16_t option, uint64_t value) {
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLSetConnectOption: Invalid hdbc handle");
    return -2;
  }
  lmoClearErrorList(&d->errors);
  LmoErrorList* errors = &d->errors;
  char text[160];
  switch (option) {
    case kQueryTimeout: {
      // Applied by the server when it says so, else by the driver: it
      // bounds each wait of the connection's statements.
      if (static_cast<int64_t>(value) < 0)
        return addError(errors, kLmoErrOptionChanged, 16,
                        "SQLSetConnectOption: SQL_QUERY_TIMEOUT Option Value changed", 1);
      bool changed = false;
      rda_cliSetConnectOption(d->rdaDbc, RDA_CLI_CONN_OPT_QUERY_TIMEOUT, clientValue(value, &changed));
      if (changed)
        return addError(errors, kLmoErrOptionChanged, 16,
                        "SQLSetConnectOption: SQL_QUERY_TIMEOUT Option Value changed", 1);
      return 0;
    }
    case kMaxRows: {
      bool changed = false;
      rda_cliSetConnectOption(d->rdaDbc, RDA_CLI_CONN_OPT_MAX_ROWS, clientValue(value, &changed));
      if (changed)
        return addError(errors, kLmoErrOptionChanged, 16, "SQLSetConnectOption: SQL_MAX_ROWS Option Value changed",
                        1);
      return 0;
    }
    case kAsyncEnable:
      TR_TRACE(kSrc, htrODBC, 2, "SQLSetConnectOption: SQL_ASYNC_ENABLE: Driver not capable");
      lmoAddError(errors, kLmoErrNotCapable, 0, nullptr);
      return -1;
    case kAccessMode:
      d->accessMode = static_cast<int64_t>(value);
      return 0;
    case kAutocommit: {
      if (value > 1)
        return addError(errors, kErrBadValue, 2, "SQLSetConnectOption(SQL_AUTOCOMMIT): Invalid Argument value", -1);
      // Switched on, autocommit first ends the open transaction with a
      // commit, as SQLTransact does; a failed commit changes nothing. With
      // the association lost, nobody can tell what became of that
      // transaction: SQLTransact says so.
      bool committed = false;
      if (value == 1 && d->autocommit != 1 && (lmoConnectionOpen(d) || lmoConnectionLost(d))) {
        const int16_t ended = QVSQLTransact(nullptr, d, 0);
        if (ended != 0 && ended != 1) return ended;
        committed = true;
      }
      // The session is told first: a change the server refuses is no change.
      std::snprintf(text, sizeof text, "%sSET_INFO SQL_AUTOCOMMIT '%ld'", kSpecialPrefix, static_cast<long>(value));
      const uint32_t refused = rda_cliBeginsRefused(d->rdaDbc);
      const uint32_t records = errors->count;
      int16_t r = tellServer(d, text);
      if (r != 0 && r != 1 && beginRefusedSince(d, refused)) {
        // The server refused the R-BeginTransaction that went with the
        // telling, and carried none of it out: it is told again, with a new
        // one (as the connection's next request would begin again).
        TR_TRACE(kSrc, htrODBC, 2, "SQLSetConnectOption(SQL_AUTOCOMMIT): the begin was refused, the server is told again");
        if (records == 0) lmoClearErrorList(errors);
        r = tellServer(d, text);
      }
      if (r != 0 && r != 1) {
        if (!committed) return r;
        // The commit stored the transaction: the call says so, beside what
        // the telling met, and that autocommit is still off.
        TR_TRACE(kSrc, htrODBC, 2, "SQLSetConnectOption(SQL_AUTOCOMMIT): the commit was made, autocommit stays off");
        lmoAddSQLState(errors, "01000", 0, kAutocommitNotTold);
        return 1;
      }
      // What the commit said (a warning) stays the call's.
      if (r == 0 && errors->count > 0) r = 1;
      d->autocommit = static_cast<int64_t>(value);
      rda_cliSetConnectOption(d->rdaDbc, RDA_CLI_CONN_OPT_AUTOCOMMIT, static_cast<uint32_t>(d->autocommit));
      return r;
    }
    case kLoginTimeout:
      d->loginTimeOut = static_cast<int64_t>(value);
      return 0;
    case kConnectionTimeout: {
      // Kept by the client: it bounds each wait of the connection's
      // requests other than its statements' and the login's.
      bool changed = false;
      rda_cliSetConnectOption(d->rdaDbc, RDA_CLI_CONN_OPT_CONNECTION_TIMEOUT, clientValue(value, &changed));
      if (changed)
        return addError(errors, kLmoErrOptionChanged, 16,
                        "SQLSetConnectOption: SQL_ATTR_CONNECTION_TIMEOUT Option Value changed", 1);
      return 0;
    }
    case kOptTrace:
      if (value > 1)
        return addError(errors, kErrBadValue, 2, "SQLSetConnectOption(SQL_OPT_TRACE): Invalid Argument value", -1);
      d->traceOption = static_cast<int64_t>(value);
      return 0;
    case 106: case 107: case 111: case 112:
      return 0;
    case kTxnIsolation: {
      std::snprintf(text, sizeof text, "%sSET_INFO SQL_TXN_ISOLATION '%ld'", kSpecialPrefix,
                    static_cast<long>(static_cast<int64_t>(value)));
      const int16_t r = tellServer(d, text);
      if (r != 0 && r != 1) return r;
      // A level set before the connect is asked of the server when it
      // connects.
      d->txnIsolation = static_cast<int64_t>(value);
      d->flags |= kLmoDbcIsolationSet;
      return r;
    }
    case kCurrentQualifier: {
      const auto* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
      if (name == nullptr)
        return addError(errors, kErrBadValue, 2, "SQLSetConnectOption(SQL_CURRENT_QUALIFIER): Invalid Argument value",
                        -1);
      char kept[kLmoQualifierSize];
      const size_t n = strnlen(name, sizeof kept - 1);
      std::memcpy(kept, name, n);
      kept[n] = '\0';
      const int16_t r =
          tellServer(d, std::string(kSpecialPrefix) + "SET_INFO SQL_CURRENT_QUALIFIER '" + quoted(kept) + "'");
      if (r != 0 && r != 1) return r;
      std::memcpy(d->currentQualifier, kept, n + 1);
      return r;
    }
    case kOdbcCursors:
      if (value == 1) return 0;
      return notCapable(errors, "SQLSetConnectOption:SQL_ODBC_CURSORS: Driver not capable");
    case kAppWcharType:
      if (value == 1) {
        TR_TRACE(kSrc, htrODBC, 16, "SQLSetConnectOption: SQL_ATTR_APP_WCHAR_TYPE to UTF16");
        return 0;
      }
      return notCapable(errors, "SQLSetConnectOption: SQL_ATTR_APP_WCHAR_TYPE to UTF8: Driver not capable");
    default:
      std::snprintf(text, sizeof text, "SQLSetConnectOption(Option=%d): Driver not capable", static_cast<int>(option));
      return notCapable(errors, text);
  }
}

int16_t QVSQLGetConnectOption(LmoDbc* dbc, uint16_t option, void* value) {
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetConnectOption: Invalid hdbc handle");
    return -2;
  }
  lmoClearErrorList(&d->errors);
  char text[96];
  std::snprintf(text, sizeof text, "SQLGetConnectOption(Option=%d): Driver not capable", static_cast<int>(option));
  if (value == nullptr) return notCapable(&d->errors, text);
  int16_t length = 0;
  switch (option) {
    case kQueryTimeout:
    case kMaxRows:
    case kConnectionTimeout:
      rda_cliGetConnectOption(d->rdaDbc, option, static_cast<uint32_t*>(value));
      return 0;
    case kAsyncEnable:
      lmoAddError(&d->errors, kLmoErrNotCapable, 0, nullptr);
      return -1;
    case kAccessMode: put32(value, d->accessMode); return 0;
    case kAutocommit: put32(value, d->autocommit); return 0;
    case kLoginTimeout: put32(value, d->loginTimeOut); return 0;
    case kOptTrace: put32(value, d->traceOption); return 0;
    case kTxnIsolation: {
      // An open connection has the isolation it was given (the server's
      // default unless set since).
      if (lmoConnectionOpen(d) || (d->flags & kLmoDbcIsolationSet) != 0) {
        put32(value, d->txnIsolation);
        return 0;
      }
      const int16_t r = QVSQLGetInfo(d, 26, value, 4, &length);
      return r == 0 || r == 1 ? r : notCapable(&d->errors, text);
    }
    case kCurrentQualifier: {
      const int16_t r = QVSQLGetInfo(d, 16, value, kQvQualifierOutBytes, &length);
      return r == 0 || r == 1 ? r : notCapable(&d->errors, text);
    }
    case kOdbcCursors: put32(value, 1); return 0;
    case kConnectionDead: put32(value, lmoConnectionOpen(d) ? 0 : 1); return 0;
    default:
      return notCapable(&d->errors, text);
  }
}

int16_t QVSQLSetStmtOption(LmoStmt* stmt, uint16_t option, uint64_t value, const char* caller) {
  // The texts name the function the application called.
  if (caller == nullptr) caller = "SQLSetStmtOption";
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "%s:  Invalid hstmt handle", caller);
    return -2;
  }
  lmoClearStmtErrors(s);
  LmoErrorList* errors = &s->errors;
  const LmoDbc* d = s->dbc;
  char text[160];
  const auto asInt = static_cast<int64_t>(value);
  switch (option) {
    case kQueryTimeout: {
      // Applied by the server when it says so, else by the driver: it
      // bounds each wait of the statement.
      if (asInt < 0) {
        rda_cliSetStmtOption(s->rdaStmt, RDA_CLI_OPT_QUERY_TIMEOUT, 0);
        std::snprintf(text, sizeof text, "%s:  Query Timeout %" PRId64 " requested, changed to 0.", caller, asInt);
        return addError(errors, kLmoErrOptionChanged, 16, text, 1);
      }
      bool changed = false;
      rda_cliSetStmtOption(s->rdaStmt, RDA_CLI_OPT_QUERY_TIMEOUT, clientValue(value, &changed));
      if (!changed) return 0;
      std::snprintf(text, sizeof text, "%s:  Query Timeout %" PRIu64 " requested, changed to %u.", caller, value,
                    UINT32_MAX);
      return addError(errors, kLmoErrOptionChanged, 16, text, 1);
    }
    case kMaxRows:
    case 1001: {
      bool changed = false;
      rda_cliSetStmtOption(s->rdaStmt, option, clientValue(value, &changed));
      if (!changed || option != kMaxRows) return 0;
      std::snprintf(text, sizeof text, "%s:  Max Rows %" PRIu64 " requested, changed to %u.", caller, value,
                    UINT32_MAX);
      return addError(errors, kLmoErrOptionChanged, 16, text, 1);
    }
    case kNoScan:
    case kMaxLength:
    case kConcurrency:
    case kRetrieveData: {
      // One value is in force: another is answered 01S02, and reads back
      // as the value in force.
      const StandingOption& o = standingOption(option);
      if (value == o.value) return 0;
      std::snprintf(text, sizeof text, "%s: %s %" PRIu64 " requested, changed to %u (%s).", caller, o.name,
                    value, static_cast<unsigned>(o.value), o.why);
      return addError(errors, kLmoErrOptionChanged, 16, text, 1);
    }
    case kAsyncEnable:
      if (value == 0) return 0;
      std::snprintf(text, sizeof text, "%s(SQL_ASYNC_ENABLE). Driver does not support the option", caller);
      return notCapable(errors, text);
    case 5:  // SQL_BIND_TYPE
      if (value != 0)
        TR_TRACE(kSrc, htrODBC, 16, "%s: Rowwise Binding requested. Size = %" PRId64 ". ", caller, asInt);
      return 0;
    case 6:  // SQL_CURSOR_TYPE
      if (value == 0) return 0;
      std::snprintf(text, sizeof text,
                    "%s:  Cursor Type %" PRId64 " requested, changed to SQL_CURSOR_FORWARD_ONLY.", caller, asInt);
      return addError(errors, kLmoErrOptionChanged, 16, text, 1);
    case 9:  // SQL_ROWSET_SIZE
      if (value == 1) return 0;
      std::snprintf(text, sizeof text, "%s:RowSet Size %" PRId64 " requested, changed to 1", caller, asInt);
      TR_TRACE(kSrc, htrODBC, 16, "%s", text);
      if ((d->appMask & 0x1) != 0) return 0;
      lmoAddError(errors, kLmoErrOptionChanged, 0, text);
      return 1;
    case 12:  // SQL_USE_BOOKMARKS: off, as it is
      if (value == 0) return 0;
      std::snprintf(text, sizeof text, "%s(Option=%d):  Driver does not support the option specified", caller,
                    static_cast<int>(option));
      return notCapable(errors, text);
    case 22:  // SQL_ATTR_PARAMSET_SIZE
      if (value == 1) return 0;
      // Only the first set of an array would be executed: the application
      // is told so at once, and the size stays 1.
      TR_TRACE(kSrc, htrODBC, 16, "%s:Parameter array size %" PRId64 " requested, changed to 1.", caller, asInt);
      std::snprintf(text, sizeof text,
                    "%s: Parameter array size %" PRId64 " requested: parameter arrays are not supported", caller,
                    asInt);
      lmoAddError(errors, kLmoErrNotCapable, 0, text);
      return -1;
    case 26:  // SQL_ATTR_ROWS_FETCHED_PTR: every fetch writes the rows it brought
      s->rowsFetched = reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(value));
      return 0;
    case 27:  // SQL_ATTR_ROW_ARRAY_SIZE: one row a fetch, as the rows fetched tell
      if (value == 1) return 0;
      std::snprintf(text, sizeof text, "%s:Row Array Size %" PRId64 " requested, changed to 1.", caller, asInt);
      return addError(errors, kLmoErrOptionChanged, 16, text, 1);
    default:
      std::snprintf(text, sizeof text, "%s(Option=%d):  Driver does not support the option specified", caller,
                    static_cast<int>(option));
      return notCapable(errors, text);
  }
}

int16_t QVSQLGetStmtOption(LmoStmt* stmt, uint16_t option, void* value) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetStmtOption:  Invalid hstmt handle");
    return -2;
  }
  lmoClearStmtErrors(s);
  if (value != nullptr) {
    switch (option) {
      case kQueryTimeout:
      case kMaxRows:
        put32(value, 0);
        rda_cliGetStmtOption(s->rdaStmt, option, static_cast<uint32_t*>(value));
        return 0;
      case kNoScan: case kMaxLength: case kConcurrency: case kRetrieveData:
        put32(value, standingOption(option).value);
        return 0;
      case 4: case 6: put32(value, 0); return 0;
      case 9: case 22: case 27: put32(value, 1); return 0;
      default: break;
    }
  }
  char text[96];
  std::snprintf(text, sizeof text, "SQLGetStmtOption(Option=%d): Driver not capable", static_cast<int>(option));
  return notCapable(&s->errors, text);
}

QV_EXPORT SQLRETURN SQL_API SQLExecuteCustomCommand(SQLHDBC dbc, SQLCHAR* command) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&]() -> SQLRETURN {
    LmoDbc* d = lmoLiveDbc(dbc);
    if (d == nullptr) {
      TR_TRACE(kSrc, htrODBC, 2, "SQLExecuteCustomCommand: Invalid hdbc handle");
      return SQL_INVALID_HANDLE;
    }
    return QvRunOnConnection(d, [&] {
      lmoClearDbcErrors(d);
      return executeCustom(d, reinterpret_cast<const char*>(command));
    });
  });
}
