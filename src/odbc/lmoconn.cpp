// Connection records and the SQLConnect road: allocation, connect with
// fail-over, the set-up after a connect, disconnect and free.
#include "src/odbc/lmoconn.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "common/qvunicode.h"
#include "src/odbc/connstr.h"
#include "src/odbc/cores.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoinit.h"
#include "src/rdaclient/rdacli_connect.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/runtime/connattr.h"
#include "src/runtime/gutrace.h"
#include "src/runtime/qvinfo.h"

namespace {

constexpr const char* kSrc = "src/lmoconn";
constexpr const char* kUnknownDriverType = "unknown";
constexpr int16_t kNts = -3;
constexpr int32_t kErrNotOpen = 21;  // 08003
constexpr uint16_t kTxnIsolationOption = 108;  // SQL_TXN_ISOLATION
constexpr uint16_t kAutocommitOption = 102;     // SQL_AUTOCOMMIT
constexpr int32_t kServerAutocommit = 0x8;      // statement options support: the server commits

void copyText(char* dst, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// The connection's execution context: the calling thread's record while a
// call runs on it.
LmoTLS* contextOf(LmoDbc* dbc) { return dbc->tls.lmo != nullptr ? dbc->tls.lmo : getLmoTLS(0); }

// A text information value of the connection's own SQLGetInfo; false when it
// fails, or when the server refused a transaction of the set-up's (the
// connect fails then: nothing more is asked).
bool infoText(LmoDbc* dbc, uint16_t type, char* out, int16_t size) {
  out[0] = '\0';
  if (rda_cliLoginRefusal(dbc->rdaDbc) != nullptr) return false;
  int16_t length = 0;
  const int16_t r = QVSQLGetInfo(dbc, type, out, size, &length);
  return r == 0 || r == 1;
}

template <class T>
bool infoNumber(LmoDbc* dbc, uint16_t type, T* out) {
  if (rda_cliLoginRefusal(dbc->rdaDbc) != nullptr) return false;
  T value{};
  int16_t length = 0;
  const int16_t r = QVSQLGetInfo(dbc, type, &value, sizeof value, &length);
  if (r != 0 && r != 1) return false;
  *out = value;
  return true;
}

// A server that did not answer within the connect's time limit: said
// first, with the seconds.
void timeOutError(LmoDbc* dbc, int32_t seconds) {
  char text[96];
  std::snprintf(text, sizeof text, "The server did not answer within %d seconds", static_cast<int>(seconds));
  TR_TRACE(kSrc, htrODBC, 2, "SQLConnect: %s", text);
  lmoAddError(&dbc->errors, kLmoErrTimeout, 0, text);
}

// The association ended while the connect set it up (the server went, the
// server broke the protocol, or the login time-out ran out): such a
// connect has failed, and leaves the connection as a failed connect does.
// A time-out is said first; a reason the loss was given is kept.
int16_t lostInSetUp(LmoDbc* dbc) {
  RDA_CliHDBC* rda = dbc->rdaDbc;
  TR_TRACE(kSrc, htrODBC, 2, "SQLConnect: the connection was lost while it was set up");
  lmoClearErrorList(&dbc->errors);
  if (const int32_t seconds = rda_cliTimedOut(rda); seconds > 0) timeOutError(dbc, seconds);
  std::string text = "the connection was lost while it was set up";
  if (const char* why = rda_cliLossReason(rda)) text = std::string(why) + " - " + text;
  lmoConnectionLostError(&dbc->errors, text.c_str());
  rda_cliDisconnect(rda);
  rda_cli_ClearPrevError(rda);
  lmoDropStatements(dbc);
  dbc->flags &= ~kLmoDbcConnected;
  QvSetConnectStr(dbc, nullptr);
  return -1;
}

// The server refused the R-BeginTransaction of one of the set-up's queries:
// the connect fails with its diagnostic (whatever the lookups said besides),
// and leaves the connection as a failed connect does.
int16_t refusedInSetUp(LmoDbc* dbc, const RDA_CliError* refusal) {
  RDA_CliHDBC* rda = dbc->rdaDbc;
  wchar_t state[kQvSqlStateSize];
  wchar_t message[kQvMessageSize];
  std::wcsncpy(state, refusal->sqlState, kQvSqlStateSize - 1);
  state[kQvSqlStateSize - 1] = L'\0';
  std::wcsncpy(message, refusal->message, kQvMessageSize - 1);
  message[kQvMessageSize - 1] = L'\0';
  const int32_t native = refusal->nativeError;
  TR_TRACE(kSrc, htrODBC, 2, "SQLConnect: the server refused a transaction of the connect's set-up");
  rda_cliDisconnect(rda);
  rda_cli_ClearPrevError(rda);
  lmoDropStatements(dbc);
  dbc->flags &= ~kLmoDbcConnected;
  QvSetConnectStr(dbc, nullptr);
  lmoClearErrorList(&dbc->errors);
  lmoAddSQLStateW(&dbc->errors, state, native, message);
  return -1;
}

// The statement the set-up's lookups share (LmoDbc::setUpStmt), for the
// life of the object or until end(). Each lookup that reaches the server
// is then one round trip, and the statement is released once, not after
// each: a connect costs no more round trips for the information asked at
// every connect.
class SetUpStatement {
 public:
  explicit SetUpStatement(LmoDbc* dbc) : dbc_(dbc) {
    LmoStmt* s = nullptr;
    const int16_t r = QVSQLAllocStmt(dbc, &s);
    dbc->setUpStmt = r == 0 || r == 1 ? s : nullptr;
  }
  ~SetUpStatement() { end(); }
  void end() {
    LmoStmt* s = dbc_->setUpStmt;
    if (s == nullptr) return;
    dbc_->setUpStmt = nullptr;
    QVSQLFreeStmt(s, 1);
  }
  SetUpStatement(const SetUpStatement&) = delete;
  SetUpStatement& operator=(const SetUpStatement&) = delete;

 private:
  LmoDbc* dbc_;
};

// The login time-out ends with the connect's set-up, however it ends.
class LoginEnd {
 public:
  explicit LoginEnd(RDA_CliHDBC* rda) : rda_(rda) {}
  ~LoginEnd() { rda_cliEndLogin(rda_); }
  LoginEnd(const LoginEnd&) = delete;
  LoginEnd& operator=(const LoginEnd&) = delete;

 private:
  RDA_CliHDBC* rda_;
};

// The server, user and password of a connect as UTF-8; the password is
// wiped when the connect is done.
struct ConnectArgs {
  char server[kLmoServerBytes];
  char user[kLmoCredentialBytes];
  char password[kLmoCredentialBytes];
  ~ConnectArgs() { std::memset(password, 0, sizeof password); }
};

}  // namespace

bool lmoToUtf8(const wchar_t* text, int64_t chars, char* out, size_t outBytes) {
  if (out == nullptr || outBytes == 0) return text == nullptr || chars == 0;
  size_t used = 0;
  bool whole = true;
  if (text != nullptr) {
    for (int64_t i = 0; chars == kNts ? text[i] != L'\0' : i < chars; ++i) {
      char one[4];
      int32_t n = unix_wcstoutf8(text + i, 1, one, sizeof one);
      if (n <= 0) {
        one[0] = '?';
        n = 1;
      }
      if (used + static_cast<size_t>(n) > outBytes - 1) {
        whole = false;
        break;
      }
      std::memcpy(out + used, one, static_cast<size_t>(n));
      used += static_cast<size_t>(n);
    }
  }
  out[used] = '\0';
  return whole;
}

int32_t QvConnectOnRedundantServers(RDA_CliHDBC* rdaDbc, const char* server, int16_t serverLength, const char* user,
                                    int16_t userLength, const char* password, int16_t passwordLength,
                                    const char* connectString, int32_t result, LmoDbc* dbc) {
  for (;;) {
    char* list = QvGetCachedAddrList();
    int32_t isLast = 0;
    char* rest = list != nullptr && list[0] != '\0' ? QvRemoveCurAddr(list, &isLast) : nullptr;
    if (rest == nullptr) break;
    rda_cliDisconnect(rdaDbc);
    rda_cli_ClearPrevError(rdaDbc);
    TR_TRACE(kSrc, htrODBC, 64, "\tTrying to connect using IP addresses %s", rest);
    result = rda_cliConnect(rdaDbc, server, serverLength, user, userLength, password, passwordLength, connectString);
    if (result != -1) return result;
    if (rda_cli_IsLoadBalancingError(rdaDbc) == 0) return result;
    if (isLast != 0) break;
  }
  QvAddRdaCliErrorToLmo(rdaDbc, dbc);
  rda_cliDisconnect(rdaDbc);
  return result;
}

int32_t lmoRdaConnect(LmoDbc* dbc, const char* server, const char* user, const char* password,
                      const char* connectString) {
  dbc->flags &= ~(kLmoDbcDisconnected | kLmoDbcConnected);
  // The connect waits no longer than the login time-out, in all: the
  // servers it tries and the set-up after it (QVSQLInitConnInfo, which
  // ends the time-out) together.
  const int64_t login = dbc->loginTimeOut;
  rda_cliSetLoginTimeOut(dbc->rdaDbc, login > 0 ? static_cast<int32_t>(login < INT32_MAX ? login : INT32_MAX) : 0);
  rda_cliStartLogin(dbc->rdaDbc);
  // The name goes terminated: the client takes one of 128 bytes only so.
  int32_t r = rda_cliConnect(dbc->rdaDbc, server, kNts, user, kNts, password, kNts, connectString);
  if (r == -1 && rda_cli_IsLoadBalancingError(dbc->rdaDbc) != 0)
    r = QvConnectOnRedundantServers(dbc->rdaDbc, server, kNts, user, kNts, password, kNts, connectString, r, dbc);
  QvResetCachedAddrList();
  if (r != 0) rda_cliEndLogin(dbc->rdaDbc);
  if (const int32_t seconds = r == -1 ? rda_cliTimedOut(dbc->rdaDbc) : 0; seconds > 0) timeOutError(dbc, seconds);
  return r;
}

int32_t lmoConnectWide(LmoDbc* dbc, const wchar_t* server, const wchar_t* user, int16_t userLength,
                       const wchar_t* password, int16_t passwordLength, const char* connectString, const char* caller) {
  ConnectArgs args;
  lmoToUtf8(server, kNts, args.server, sizeof args.server);
  // A credential is never cut: one that does not fit is refused.
  const struct {
    const wchar_t* text;
    int16_t length;
    char* out;
    const char* keyword;
  } credentials[] = {{user, userLength, args.user, "UID"}, {password, passwordLength, args.password, "PWD"}};
  for (const auto& c : credentials) {
    if (!lmoToUtf8(c.text, c.length, c.out, kLmoCredentialBytes)) {
      char text[96];
      std::snprintf(text, sizeof text, "%s: Bad length of %s", caller, c.keyword);
      lmoAddError(&dbc->errors, kLmoErrBadLength, 0, text);
      return -1;
    }
  }
  return lmoRdaConnect(dbc, args.server, args.user, args.password, connectString);
}

int32_t QvSetMapDefaultWcharAsChar(LmoDbc* dbc, const wchar_t* text, const wchar_t*) {
  int32_t flag = 0;
  if (text != nullptr) {
    // The ExtendedFunctions value is a list of entries itself, read as a
    // connection string is (within its braces, when it has them).
    size_t n = std::wcslen(text);
    if (n >= 2 && text[0] == L'{' && text[n - 1] == L'}') {
      ++text;
      n -= 2;
    }
    QvConnAttr<wchar_t> a;
    if (qvConnAttrFind(text, n, "MapDefaultWcharAsChar", &a)) flag = a.valueLength == 1 && text[a.value] == L'1';
  }
  if (dbc != nullptr) dbc->mapDefaultWcharAsChar = flag;
  return flag;
}

int16_t QVSQLInitConnInfo(LmoDbc* dbc) {
  RDA_CliHDBC* rda = dbc->rdaDbc;
  const LoginEnd loginEnd(rda);
  dbc->flags |= kLmoDbcConnected;
  // 1. Call-trace levels named by the connect string.
  int32_t traceLevel = -1;
  int32_t cliTraceLevel = -1;
  if (lmo_getKeyValueAsInt(dbc->connectStr.c_str(), "QVTraceOptions", &traceLevel) != 0) traceLevel = -1;
  if (lmo_getKeyValueAsInt(dbc->connectStr.c_str(), "QVCLITraceOptions", &cliTraceLevel) != 0) cliTraceLevel = -1;
  QvInitTrace(0, traceLevel, cliTraceLevel);

  // 2-3. The product and the information flags.
  rda_cliSetProductType(rda, static_cast<uint32_t>(QvGetProductType()));
  if (qv_getInfo(QV_INFO_GETINFOMETHOD, 0, nullptr, 0, -1) != 0) {
    dbc->flags |= kLmoDbcSpecialCommands;
    TR_TRACE(kSrc, htrODBC, 64, "QVINFO: Using special command");
  }
  if (qv_getInfo(QV_INFO_DISABLEINFOCACHING, 0, nullptr, 0, -1) != 0) {
    dbc->flags |= kLmoDbcNoInfoCaching;
    TR_TRACE(kSrc, htrODBC, 64, "QVINFO: Caching disabled");
  }

  SetUpStatement lookups(dbc);
  // 4. The server's driver type.
  char text[kLmoDriverTypeSize];
  if (qv_getInfo(QV_INFO_LOOKUPFROMDB, 0, nullptr, 0, -1) == 0) {
    copyText(dbc->driverType, sizeof dbc->driverType, "DAM");
    dbc->driverTypeNumber = 2;
    dbc->cursorOption = 0;
  } else {
    if (lmoRequestInfo(dbc, "SELECT INFO_TEXT FROM QV_INFO WHERE INFO_NAME like 'LMO_DRIVER_TYPE'", dbc->driverType,
                       sizeof dbc->driverType) != 0)
      copyText(dbc->driverType, sizeof dbc->driverType, "Default");
    if (!infoText(dbc, 8192, text, sizeof text)) dbc->driverTypeNumber = 2;
    else if (text[0] != '\0') dbc->driverTypeNumber = std::strtol(text, nullptr, 10);
    int32_t cursor = 0;
    dbc->cursorOption = infoNumber(dbc, 8193, &cursor) ? cursor : 0;
  }
  rda_cliSetConnectOption(rda, RDA_CLI_CONN_OPT_1000, static_cast<uint32_t>(dbc->cursorOption));

  // 5-8. Decimal point, maximum rows, statement options, cursor use.
  const bool point = infoText(dbc, 8194, text, sizeof text) && text[0] != '\0';
  rda_cliSetDecimalPointOption(rda, point ? text[0] : '.');
  const uint32_t maxRows = infoText(dbc, 8195, text, sizeof text) ? std::strtoul(text, nullptr, 10) : 0;
  rda_cliSetMaxRowsOption(rda, maxRows);
  // Asked of the server connected to, with the cursor behaviours (9).
  LmoConnectAnswers everyTime;
  const bool together = lmoAskConnectAnswers(dbc, &everyTime);
  if (together)
    dbc->stmtOptionsSupport = everyTime.stmtOptionsKnown ? everyTime.stmtOptions : 0;
  else
    dbc->stmtOptionsSupport =
        infoText(dbc, 8196, text, sizeof text) ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
  rda_cliSetStmtOptionsSupport(rda, static_cast<uint32_t>(dbc->stmtOptionsSupport));
  int32_t alwaysCursor = 0;
  dbc->alwaysUseCursor = infoNumber(dbc, 8197, &alwaysCursor) ? alwaysCursor : 0;
  rda_cliSetConnOptionAlwaysUseCursor(rda, static_cast<uint32_t>(dbc->alwaysUseCursor));

  // 9. Cursor commit behaviour: a commit closes the connection's cursors
  // unless the server says it keeps them (SQL_CB_PRESERVE, 2); deleting
  // them (SQL_CB_DELETE, 0) closes them too.
  // Both are asked of the server connected to (never taken from the
  // information file: another server of its type may answer otherwise),
  // and kept for SQLGetInfo.
  dbc->cursorBehaviourKnown[0] = dbc->cursorBehaviourKnown[1] = false;
  int16_t commit = 2;
  dbc->cursorBehaviourKnown[0] = together ? everyTime.behaviourKnown[0] : infoNumber(dbc, 23, &commit);
  if (together) commit = everyTime.behaviour[0];
  if (!dbc->cursorBehaviourKnown[0]) commit = 2;
  dbc->cursorBehaviour[0] = commit;
  rda_cliSetConnectOption(rda, RDA_CLI_CONN_OPT_1001, commit == 2 ? 0u : 1u);
  // The same of its rollbacks (SQL_CURSOR_ROLLBACK_BEHAVIOR): where they
  // close the cursors, every rollback closes the connection's cursors, so
  // that the driver holds none the server has closed.
  int16_t rollback = 2;
  dbc->cursorBehaviourKnown[1] = together ? everyTime.behaviourKnown[1] : infoNumber(dbc, 24, &rollback);
  if (together) rollback = everyTime.behaviour[1];
  if (!dbc->cursorBehaviourKnown[1]) rollback = 2;
  dbc->cursorBehaviour[1] = rollback;
  rda_cliSetConnectOption(rda, RDA_CLI_CONN_OPT_ROLLBACK_CLOSES, rollback == 2 ? 0u : 1u);

  // 10. Map default wide as narrow.
  const int16_t result =
      static_cast<int16_t>(rda_cliSetMapDefaultWcharAsChar(rda, static_cast<uint32_t>(dbc->mapDefaultWcharAsChar)));

  // 11. Application mask.
  char mask[64] = "";
  qv_getInfo(QV_INFO_APPMASK, 0, mask, sizeof mask, -1);
  dbc->appMask = static_cast<int32_t>(std::strtoul(mask, nullptr, 16));

  // 12. Transaction isolation: the server's default, unless the application
  // set a level before connecting (asked of the server below).
  const int64_t asked = (dbc->flags & kLmoDbcIsolationSet) != 0 ? dbc->txnIsolation : 0;
  int32_t isolation = 0;
  if (infoNumber(dbc, 26, &isolation)) dbc->txnIsolation = isolation;
  lookups.end();
  if (const RDA_CliError* refusal = rda_cliLoginRefusal(rda); refusal != nullptr && lmoConnectionOpen(dbc))
    return refusedInSetUp(dbc, refusal);

  // The lookups that failed fell back to their defaults: what they reported
  // is no diagnostic of the connect.
  lmoClearErrorList(&dbc->errors);

  // 13. Default query time-out.
  if (dbc->queryTimeoutSupport != 0) {
    int32_t timeout = -1;
    if (lmo_getKeyValueAsInt(dbc->connectStr.c_str(), "DefaultQueryTimeout", &timeout) != 0) {
      timeout = qv_getInfo(QV_INFO_DEFAULTQUERYTIMEOUT, 0, nullptr, 0, -1);
      if (timeout != -1) TR_TRACE(kSrc, htrODBC, 16, "Read DefaultQueryTimeout=%d from mirodel.ini.", timeout);
    } else {
      TR_TRACE(kSrc, htrODBC, 16, "Read DefaultQueryTimeout=%d from connect string.", timeout);
    }
    if (timeout != -1) rda_cliSetConnectOption(rda, RDA_CLI_CONN_OPT_QUERY_TIMEOUT, static_cast<uint32_t>(timeout));
  } else {
    TR_TRACE(kSrc, htrODBC, 16, "QueryTimeout support is not enabled.");
  }
  // The association may have ended during the queries above: such a connect
  // has failed, and leaves nothing behind.
  if (!lmoConnectionOpen(dbc)) return lostInSetUp(dbc);
  // A server that applies autocommit itself (and so is sent no commits for
  // it) takes it as on until told otherwise: it is told when the
  // application set it off before connecting, else it would commit each
  // statement the application means to hold for its own commit or
  // rollback. One that refuses keeps committing them, which the connect
  // says with 01S02, and autocommit reads on.
  int16_t changed = result;
  if ((dbc->stmtOptionsSupport & kServerAutocommit) != 0 && dbc->autocommit == 0) {
    const int16_t off = QVSQLSetConnectOption(dbc, kAutocommitOption, 0);
    if (off != 0 && off != 1) {
      if (!lmoConnectionOpen(dbc)) return lostInSetUp(dbc);
      if (const RDA_CliError* refusal = rda_cliLoginRefusal(rda)) return refusedInSetUp(dbc, refusal);
      dbc->autocommit = 1;
      rda_cliSetConnectOption(rda, RDA_CLI_CONN_OPT_AUTOCOMMIT, 1);
      static constexpr char kText[] =
          "SQLConnect: SQL_AUTOCOMMIT off refused by the server; the connection commits every statement";
      TR_TRACE(kSrc, htrODBC, 16, "%s", kText);
      lmoClearErrorList(&dbc->errors);
      rda_cli_ClearPrevError(dbc->rdaDbc);
      lmoAddError(&dbc->errors, kLmoErrOptionChanged, 0, kText);
      changed = 1;
    } else if (off == 1) {
      changed = 1;
    }
  }
  // The level set before connecting: a server that refuses it leaves the
  // connection at its own level, which it then reports, and the connect
  // says so with 01S02 (in place of the refusal's own record: the connect
  // has not failed).
  if (asked != 0 && asked != dbc->txnIsolation) {
    const int16_t set = QVSQLSetConnectOption(dbc, kTxnIsolationOption, static_cast<uint64_t>(asked));
    if (set != 0 && set != 1) {
      if (!lmoConnectionOpen(dbc)) return lostInSetUp(dbc);
      if (const RDA_CliError* refusal = rda_cliLoginRefusal(rda)) return refusedInSetUp(dbc, refusal);
      char text[128];
      std::snprintf(text, sizeof text,
                    "SQLConnect: SQL_TXN_ISOLATION %lld refused by the server; the connection has %lld",
                    static_cast<long long>(asked), static_cast<long long>(dbc->txnIsolation));
      TR_TRACE(kSrc, htrODBC, 16, "%s", text);
      lmoClearErrorList(&dbc->errors);
      rda_cli_ClearPrevError(dbc->rdaDbc);
      lmoAddError(&dbc->errors, kLmoErrOptionChanged, 0, text);
      return 1;
    }
    if (set == 1 && changed == 0) return 1;
  }
  return changed;
}

// ---------------------------------------------------------------------------
// Cores

int16_t QVSQLAllocConnectOnThread(LmoEnv* env, LmoDbc** out) {
  if (out != nullptr) *out = nullptr;
  LmoEnv* e = lmoLiveEnv(env);
  if (e == nullptr || out == nullptr) return -2;
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 32, "SQLAllocConnectOnThread: called");
  if (LmoTLS* t = getLmoTLS(0)) t->windowHandle = 0;
  lmoClearErrorList(&e->errors);
  auto* dbc = new (std::nothrow) LmoDbc{};
  if (dbc == nullptr || lmoRegister(LmoKind::Dbc, dbc) == 0) {
    delete dbc;
    TR_TRACE(kSrc, htrODBC, 2, "SQLAllocConnect: Cannot allocate hdbc memory");
    lmoAddError(&e->errors, kLmoErrMemory, 0, "SQLAllocConnect: Cannot allocate hdbc memory");
    return -1;
  }
  dbc->self = dbc;
  dbc->env = e;
  dbc->responseTimeOut = qv_getInfo(QV_INFO_RESPONSE_TIME_OUT, 0, nullptr, 0, -1);
  dbc->autocommit = qv_getInfo(QV_INFO_AUTOCOMMIT, 0, nullptr, 0, -1);
  copyText(dbc->driverType, sizeof dbc->driverType, kUnknownDriverType);
  dbc->loginTimeOut = 3200;
  dbc->txnIsolation = 1;
  dbc->queryTimeoutSupport = qv_getInfo(QV_INFO_SUPPORTQUERYTIMEOUT, 0, nullptr, 0, -1);
  const int32_t r = rda_cliAllocConnect(e->rdaEnv, &dbc->rdaDbc);
  if (r != 0) {
    lmoUnregister(dbc);
    delete dbc;
  } else {
    rda_cliSetConnectOption(dbc->rdaDbc, RDA_CLI_CONN_OPT_AUTOCOMMIT, static_cast<uint32_t>(dbc->autocommit));
    rda_cliSetQueryTimeoutSupport(dbc->rdaDbc, dbc->queryTimeoutSupport != 0 ? 1 : 0);
    dbc->rdaDbc->owner = dbc;
    ++e->connections;
    *out = dbc;
  }
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 32, "SQLAllocConnectOnThread: return with: %d", static_cast<int>(r));
  return static_cast<int16_t>(r);
}

int16_t QVSQLConnectW(LmoDbc* dbc, wchar_t* dsn, int16_t dsnLength, wchar_t* user, int16_t userLength,
                      wchar_t* password, int16_t passwordLength) {
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLConnectW: Invalid hdbc handle");
    return -2;
  }
  if (user == nullptr) {
    user = const_cast<wchar_t*>(L"");
    userLength = 0;
  }
  if (password == nullptr) {
    password = const_cast<wchar_t*>(L"");
    passwordLength = 0;
  }
  lmoClearErrorList(&d->errors);
  const struct {
    int16_t length;
    const char* text;
  } lengths[] = {{dsnLength, "SQLConnectW: Bad length of DSN"},
                 {userLength, "SQLConnectW: Bad length of UID"},
                 {passwordLength, "SQLConnectW: Bad length of PWD"}};
  for (const auto& l : lengths) {
    if (l.length < 0 && l.length != kNts) {
      lmoAddError(&d->errors, kLmoErrBadLength, 0, l.text);
      return -1;
    }
  }

  // The data source names the server: both are its first 128 characters.
  wchar_t name[kLmoNameChars];
  {
    LmoWideText n(name, kLmoNameChars);
    if (dsn != nullptr) n.put(dsn, dsnLength == kNts ? SIZE_MAX : static_cast<size_t>(dsnLength));
  }
  TR_TRACE(kSrc, htrODBC, 64, "non-ODBC product\n");
  QvAppendConnectOptions(d);

  const int32_t r = lmoConnectWide(d, name, user, userLength, password, passwordLength, QvGetUtf8ConnectStr(d, 0),
                                   "SQLConnectW");

  LmoWideText(d->serverName, kLmoNameChars).put(name);
  LmoWideText(d->dataSourceName, kLmoNameChars).put(name);
  QvSetMapDefaultWcharAsChar(d, nullptr, nullptr);
  d->driverType[0] = '\0';
  if (r != 0) {
    QvSetConnectStr(d, nullptr);
    return static_cast<int16_t>(r);
  }
  return QVSQLInitConnInfo(d);
}

int16_t QVSQLDisconnect(LmoDbc* dbc) {
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLDisconnect: Invalid hdbc handle");
    return -2;
  }
  lmoClearErrorList(&d->errors);
  if ((d->flags & kLmoDbcDisconnected) != 0) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLDisconnect: connection not open");
    lmoAddError(&d->errors, kErrNotOpen, 0, "SQLDisconnect: connection not open");
    return -1;
  }
  const bool committed = lmoCommitBeforeDisconnect(d);
  int32_t r = rda_cliDisconnect(d->rdaDbc);
  // The statements go with the connection, whatever the server said.
  if (r != -2) lmoDropStatements(d);
  // A write's failed commit: the disconnect went on, and says so.
  if (!committed && r == 0) r = 1;
  if (r == 0 || r == 1) d->flags = (d->flags & ~kLmoDbcConnected) | kLmoDbcDisconnected;
  QvSetConnectStr(d, nullptr);
  return static_cast<int16_t>(r);
}

int16_t QVSQLFreeConnect(LmoDbc* dbc) {
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLFreeConnect: Invalid hdbc handle");
    return -2;
  }
  lmoClearErrorList(&d->errors);
  // A connection the client keeps (still associated, statements left) is
  // kept here too, with the client's diagnostic.
  const int32_t r = rda_cliFreeConnect(d->rdaDbc);
  if (r == -1) return -1;
  lmoUnregister(d);
  if (LmoTLS* ctx = contextOf(d); ctx != nullptr && ctx->servedDbc == d) ctx->servedDbc = nullptr;
  if (d->env != nullptr && d->env->connections > 0) --d->env->connections;
  lmoClearErrorList(&d->held);
  // Calls that found the connection before it went may still read it.
  lmoRetireRecord(d);
  return r == -2 ? 0 : static_cast<int16_t>(r);
}
