#include "src/odbc/dispatch.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <optional>

#include "src/odbc/cores.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/qvprnt.h"
#include "src/rda/rda_perror.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/runtime/gutrace.h"
#include "src/runtime/inifile.h"

namespace {

// Unpackers: the words back into the core's arguments.
using W = uint64_t*;

template <class T>
T P(const W w, int32_t i) {
  return qvPtrArg<T>(w, i);
}
template <class T>
T S(const W w, int32_t i) {
  return qvScalarArg<T>(w, i);
}

using Env = LmoEnv*;
using Dbc = LmoDbc*;
using Stmt = LmoStmt*;
using Wc = wchar_t*;

}  // namespace

int16_t QvMtSQLAllocStmt(W w) { return QVSQLAllocStmt(P<Dbc>(w, 0), P<LmoStmt**>(w, 1)); }
int16_t QvMtSQLBindCol(W w) {
  return QVSQLBindCol(P<Stmt>(w, 0), S<uint16_t>(w, 1), S<int16_t>(w, 2), P<void*>(w, 3), S<int64_t>(w, 4),
                      P<int64_t*>(w, 5));
}
int16_t QvMtSQLCancel(W w) { return QVSQLCancel(P<Stmt>(w, 0)); }
int16_t QvMtSQLColAttributesW(W w) {
  return QVSQLColAttributesW(P<Stmt>(w, 0), S<uint16_t>(w, 1), S<uint16_t>(w, 2), P<void*>(w, 3), S<int16_t>(w, 4),
                             P<int16_t*>(w, 5), P<int64_t*>(w, 6));
}
int16_t QvMtSQLConnectW(W w) {
  return QVSQLConnectW(P<Dbc>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4), P<Wc>(w, 5),
                       S<int16_t>(w, 6));
}
int16_t QvMtSQLDescribeColW(W w) {
  return QVSQLDescribeColW(P<Stmt>(w, 0), S<uint16_t>(w, 1), P<Wc>(w, 2), S<int16_t>(w, 3), P<int16_t*>(w, 4),
                           P<int16_t*>(w, 5), P<uint64_t*>(w, 6), P<int16_t*>(w, 7), P<int16_t*>(w, 8));
}
int16_t QvMtSQLDisconnect(W w) { return QVSQLDisconnect(P<Dbc>(w, 0)); }
int16_t QvMtSQLErrorW(W w) {
  return QVSQLErrorW(P<Env>(w, 0), P<Dbc>(w, 1), P<Stmt>(w, 2), P<Wc>(w, 3), P<int32_t*>(w, 4), P<Wc>(w, 5),
                     S<int16_t>(w, 6), P<int16_t*>(w, 7));
}
int16_t QvMtSQLExecDirectW(W w) { return QVSQLExecDirectW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int32_t>(w, 2)); }
int16_t QvMtSQLExecute(W w) { return QVSQLExecute(P<Stmt>(w, 0)); }
int16_t QvMtSQLFetch(W w) { return QVSQLFetch(P<Stmt>(w, 0)); }
int16_t QvMtSQLFreeConnect(W w) { return QVSQLFreeConnect(P<Dbc>(w, 0)); }
int16_t QvMtSQLFreeStmt(W w) { return QVSQLFreeStmt(P<Stmt>(w, 0), S<uint16_t>(w, 1)); }
int16_t QvMtSQLGetCursorName(W w) {
  return QVSQLGetCursorName(P<Stmt>(w, 0), P<char*>(w, 1), S<int16_t>(w, 2), P<int16_t*>(w, 3));
}
int16_t QvMtSQLNumResultCols(W w) { return QVSQLNumResultCols(P<Stmt>(w, 0), P<int16_t*>(w, 1)); }
int16_t QvMtSQLPrepareW(W w) { return QVSQLPrepareW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int32_t>(w, 2)); }
int16_t QvMtSQLRowCount(W w) { return QVSQLRowCount(P<Stmt>(w, 0), P<int64_t*>(w, 1)); }
int16_t QvMtSQLSetCursorName(W w) { return QVSQLSetCursorName(P<Stmt>(w, 0), P<char*>(w, 1), S<int16_t>(w, 2)); }
int16_t QvMtSQLTransact(W w) { return QVSQLTransact(P<Env>(w, 0), P<Dbc>(w, 1), S<uint16_t>(w, 2)); }
int16_t QvMtSQLColumnsW(W w) {
  return QVSQLColumnsW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4), P<Wc>(w, 5),
                       S<int16_t>(w, 6), P<Wc>(w, 7), S<int16_t>(w, 8));
}
int16_t QvMtSQLGetConnectOption(W w) {
  return QVSQLGetConnectOption(P<Dbc>(w, 0), S<uint16_t>(w, 1), P<void*>(w, 2));
}
int16_t QvMtSQLGetData(W w) {
  return QVSQLGetData(P<Stmt>(w, 0), S<uint16_t>(w, 1), S<int16_t>(w, 2), P<void*>(w, 3), S<int64_t>(w, 4),
                      P<int64_t*>(w, 5));
}
int16_t QvMtSQLGetFunctions(W w) { return QVSQLGetFunctions(P<Dbc>(w, 0), S<uint16_t>(w, 1), P<uint16_t*>(w, 2)); }
int16_t QvMtSQLGetInfo(W w) {
  return QVSQLGetInfo(P<Dbc>(w, 0), S<uint16_t>(w, 1), P<void*>(w, 2), S<int16_t>(w, 3), P<int16_t*>(w, 4));
}
int16_t QvMtSQLGetStmtOptio(W w) { return QVSQLGetStmtOption(P<Stmt>(w, 0), S<uint16_t>(w, 1), P<void*>(w, 2)); }
int16_t QvMtSQLGetTypeInfoW(W w) { return QVSQLGetTypeInfoW(P<Stmt>(w, 0), S<int16_t>(w, 1)); }
int16_t QvMtSQLParamData(W w) { return QVSQLParamData(P<Stmt>(w, 0), P<void**>(w, 1)); }
int16_t QvMtSQLPutData(W w) { return QVSQLPutData(P<Stmt>(w, 0), P<void*>(w, 1), S<int64_t>(w, 2)); }
int16_t QvMtSQLSetConnectOption(W w) {
  return QVSQLSetConnectOption(P<Dbc>(w, 0), S<uint16_t>(w, 1), S<uint64_t>(w, 2));
}
int16_t QvMtSQLSetStmtOption(W w) {
  return QVSQLSetStmtOption(P<Stmt>(w, 0), S<uint16_t>(w, 1), S<uint64_t>(w, 2), P<const char*>(w, 3));
}
int16_t QvMtSQLSpecialColumnsW(W w) {
  return QVSQLSpecialColumnsW(P<Stmt>(w, 0), S<uint16_t>(w, 1), P<Wc>(w, 2), S<int16_t>(w, 3), P<Wc>(w, 4),
                              S<int16_t>(w, 5), P<Wc>(w, 6), S<int16_t>(w, 7), S<uint16_t>(w, 8), S<uint16_t>(w, 9));
}
int16_t QvMtSQLStatisticsW(W w) {
  return QVSQLStatisticsW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4), P<Wc>(w, 5),
                          S<int16_t>(w, 6), S<uint16_t>(w, 7), S<uint16_t>(w, 8));
}
int16_t QvMtSQLTablesW(W w) {
  return QVSQLTablesW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4), P<Wc>(w, 5),
                      S<int16_t>(w, 6), P<Wc>(w, 7), S<int16_t>(w, 8));
}
int16_t QvMtSQLDriverConnectW(W w) {
  return QVSQLDriverConnectW(P<Dbc>(w, 0), P<void*>(w, 1), P<Wc>(w, 2), S<int16_t>(w, 3), P<Wc>(w, 4),
                             S<int16_t>(w, 5), P<int16_t*>(w, 6), S<uint16_t>(w, 7));
}
int16_t QvMtSQLDescribeParam(W w) {
  return QVSQLDescribeParam(P<Stmt>(w, 0), S<uint16_t>(w, 1), P<int16_t*>(w, 2), P<uint64_t*>(w, 3),
                            P<int16_t*>(w, 4), P<int16_t*>(w, 5));
}
int16_t QvMtSQLForeignKeysW(W w) {
  return QVSQLForeignKeysW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4), P<Wc>(w, 5),
                           S<int16_t>(w, 6), P<Wc>(w, 7), S<int16_t>(w, 8), P<Wc>(w, 9), S<int16_t>(w, 10),
                           P<Wc>(w, 11), S<int16_t>(w, 12));
}
int16_t QvMtSQLNumParams(W w) { return QVSQLNumParams(P<Stmt>(w, 0), P<int16_t*>(w, 1)); }
int16_t QvMtSQLPrimaryKeysW(W w) {
  return QVSQLPrimaryKeysW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4), P<Wc>(w, 5),
                           S<int16_t>(w, 6));
}
int16_t QvMtSQLProcedureColumnsW(W w) {
  return QVSQLProcedureColumnsW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4),
                                P<Wc>(w, 5), S<int16_t>(w, 6), P<Wc>(w, 7), S<int16_t>(w, 8));
}
int16_t QvMtSQLProceduresW(W w) {
  return QVSQLProceduresW(P<Stmt>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4), P<Wc>(w, 5),
                          S<int16_t>(w, 6));
}
int16_t QvMtSQLBindParameter(W w) {
  return QVSQLBindParameter(P<Stmt>(w, 0), S<uint16_t>(w, 1), S<int16_t>(w, 2), S<int16_t>(w, 3), S<int16_t>(w, 4),
                            S<uint64_t>(w, 5), S<int16_t>(w, 6), P<void*>(w, 7), S<int64_t>(w, 8),
                            P<int64_t*>(w, 9));
}
int16_t QvMtSQLMoreResults(W w) { return QVSQLMoreResults(P<Stmt>(w, 0)); }
int16_t QvMtSQLExtendedFetch(W w) {
  return QVSQLExtendedFetch(P<Stmt>(w, 0), S<uint16_t>(w, 1), S<int64_t>(w, 2), P<uint64_t*>(w, 3),
                            P<uint16_t*>(w, 4));
}
int16_t QvMtSQLBrowseConnectW(W w) {
  return QVSQLBrowseConnectW(P<Dbc>(w, 0), P<Wc>(w, 1), S<int16_t>(w, 2), P<Wc>(w, 3), S<int16_t>(w, 4),
                             P<int16_t*>(w, 5));
}
int16_t QvMtSQLStartTransaction(W w) { return QVSQLStartTransaction(P<Dbc>(w, 0)); }
int16_t QvMtSQLParamAttributes(W w) {
  return QVSQLParamAttributes(P<Stmt>(w, 0), S<uint16_t>(w, 1), S<int16_t>(w, 2), S<int16_t>(w, 3),
                              S<int64_t>(w, 4), S<int16_t>(w, 5), P<void*>(w, 6), P<void*>(w, 7));
}

const QvOdbcFunc QvOdbcFuncs[kQvOdbcFuncCount] = {
    nullptr,
    QvMtSQLAllocStmt,         QvMtSQLBindCol,          QvMtSQLCancel,           QvMtSQLColAttributesW,
    QvMtSQLConnectW,          QvMtSQLDescribeColW,     QvMtSQLDisconnect,       QvMtSQLErrorW,
    QvMtSQLExecDirectW,       QvMtSQLExecute,          QvMtSQLFetch,            QvMtSQLFreeConnect,
    QvMtSQLFreeStmt,          QvMtSQLGetCursorName,    QvMtSQLNumResultCols,    QvMtSQLPrepareW,
    QvMtSQLRowCount,          QvMtSQLSetCursorName,    QvMtSQLTransact,         QvMtSQLColumnsW,
    QvMtSQLGetConnectOption,  QvMtSQLGetData,          QvMtSQLGetFunctions,     QvMtSQLGetInfo,
    QvMtSQLGetStmtOptio,      QvMtSQLGetTypeInfoW,     QvMtSQLParamData,        QvMtSQLPutData,
    QvMtSQLSetConnectOption,  QvMtSQLSetStmtOption,    QvMtSQLSpecialColumnsW,  QvMtSQLStatisticsW,
    QvMtSQLTablesW,           QvMtSQLDriverConnectW,   QvMtSQLDescribeParam,    QvMtSQLForeignKeysW,
    QvMtSQLNumParams,         QvMtSQLPrimaryKeysW,     QvMtSQLProcedureColumnsW, QvMtSQLProceduresW,
    QvMtSQLBindParameter,     QvMtSQLMoreResults,      QvMtSQLExtendedFetch,    QvMtSQLBrowseConnectW,
    QvMtSQLStartTransaction,  QvMtSQLParamAttributes,
};

const QvOdbcFunc* gQvOdbcFuncTable = QvOdbcFuncs;

namespace {

// Unpackers of the statement calls whose cores have a form for a statement
// known to be live: the dispatch found the call's handle live (its
// export's look-up), so the core does not look it up again.
using QvOdbcLiveFunc = int16_t (*)(LmoStmt* live, uint64_t* words);

constexpr std::array<QvOdbcLiveFunc, kQvOdbcFuncCount> makeLiveFuncs() {
  std::array<QvOdbcLiveFunc, kQvOdbcFuncCount> t{};
  t[QV_FN_NUMRESULTCOLS] = [](LmoStmt* s, W w) { return QVSQLNumResultColsOn(s, P<int16_t*>(w, 1)); };
  t[QV_FN_ROWCOUNT] = [](LmoStmt* s, W w) { return QVSQLRowCountOn(s, P<int64_t*>(w, 1)); };
  t[QV_FN_FETCH] = [](LmoStmt* s, W) { return QVSQLFetchOn(s); };
  t[QV_FN_GETDATA] = [](LmoStmt* s, W w) {
    return QVSQLGetDataOn(s, S<uint16_t>(w, 1), S<int16_t>(w, 2), P<void*>(w, 3), S<int64_t>(w, 4),
                          P<int64_t*>(w, 5));
  };
  t[QV_FN_FREESTMT] = [](LmoStmt* s, W w) { return QVSQLFreeStmtOn(s, S<uint16_t>(w, 1)); };
  t[QV_FN_EXECDIRECT] = [](LmoStmt* s, W w) { return QVSQLExecDirectWOn(s, P<Wc>(w, 1), S<int32_t>(w, 2)); };
  return t;
}

constexpr std::array<QvOdbcLiveFunc, kQvOdbcFuncCount> kLiveFuncs = makeLiveFuncs();

}  // namespace

namespace {

constexpr int16_t kBadNumber = static_cast<int16_t>(65535);

bool validNumber(int32_t number) { return number >= 1 && number < kQvOdbcFuncCount; }

void store(LmoTLS* ctx, int32_t number, int32_t wordCount, const uint64_t* words) {
  ctx->funcNumber = number;
  const int32_t n = std::clamp(wordCount, 0, kLmoArgWords);
  if (words != nullptr) std::copy(words, words + n, ctx->args);
}

// The handle a function's records belong to: its first word (a statement
// or a connection), or for SQLTransact its second (the connection).
enum class HandleOf : uint8_t { None, Stmt, Dbc, SecondDbc };

// What the dispatch needs to know of each function number, looked up once
// a call.
struct FuncTraits {
  HandleOf handle = HandleOf::None;
  // The calls of the connect road ask for many settings; each reads the
  // configuration files once.
  bool readsSettings = false;
};

constexpr std::array<FuncTraits, kQvOdbcFuncCount> makeTraits() {
  std::array<FuncTraits, kQvOdbcFuncCount> t{};
  for (int32_t n = 1; n < kQvOdbcFuncCount; ++n) t[n].handle = HandleOf::Stmt;
  for (int32_t n : {QV_FN_ALLOCSTMT, QV_FN_CONNECT, QV_FN_DISCONNECT, QV_FN_GETCONNECTOPTION, QV_FN_GETFUNCTIONS,
                    QV_FN_GETINFO, QV_FN_SETCONNECTOPTION, QV_FN_DRIVERCONNECT, QV_FN_BROWSECONNECT,
                    QV_FN_STARTTRANSACTION})
    t[n].handle = HandleOf::Dbc;
  t[QV_FN_TRANSACT].handle = HandleOf::SecondDbc;
  for (int32_t n : {QV_FN_ERROR, QV_FN_FREECONNECT, QV_FN_CANCEL}) t[n].handle = HandleOf::None;
  for (int32_t n : {QV_FN_CONNECT, QV_FN_DISCONNECT, QV_FN_FREECONNECT, QV_FN_DRIVERCONNECT, QV_FN_BROWSECONNECT})
    t[n].readsSettings = true;
  return t;
}

constexpr std::array<FuncTraits, kQvOdbcFuncCount> kTraits = makeTraits();

HandleOf handleOf(int32_t number) { return validNumber(number) ? kTraits[number].handle : HandleOf::None; }

// Functions that ODBC lets answer only success or an error, never success
// with information: a driver manager may not expect records after their
// success.
bool answersWithoutInformation(int32_t number) {
  switch (number) {
    case QV_FN_FREESTMT:
    case QV_FN_SETCURSORNAME:
    case QV_FN_GETFUNCTIONS:
    case QV_FN_NUMPARAMS:
      return true;
    default:
      return false;
  }
}

// One record of a commit that went wrong, onto an ODBC list.
void putOnList(void* list, const RDA_CliError* e) {
  lmoAddSQLStateW(static_cast<LmoErrorList*>(list), e->sqlState, e->nativeError, e->message);
}

// A commit no call waited for whose answer said it went wrong (a read's
// transaction: nothing is lost) reaches the application once, with the
// first call of its connection that answers success or error: its records
// follow the call's own, and a success becomes a success with information.
// A statement's call takes them onto the statement's client records (read
// after the call's own, cleared by its next call); a connection's onto the
// driver's list of the connection, after the client's records of the call,
// which move there first, so that nothing is left on the client's
// connection for a later statement to take as its own failure. A call that
// answers neither, that may not answer with information, or whose handle
// is gone, leaves them for the next.
int16_t reportLateCommit(int32_t number, const uint64_t* w, int16_t r) {
  const bool tells = (r == 0 || r == 1 || r == -1) && !answersWithoutInformation(number);
  LmoStmt* s = nullptr;
  LmoDbc* d = nullptr;
  switch (handleOf(number)) {
    case HandleOf::Stmt:
      s = lmoLiveStmt(qvPtrArg<LmoStmt*>(w, 0));
      d = s != nullptr ? s->dbc : nullptr;
      break;
    case HandleOf::Dbc:
      d = lmoLiveDbc(qvPtrArg<LmoDbc*>(w, 0));
      break;
    case HandleOf::SecondDbc:
      d = lmoLiveDbc(qvPtrArg<LmoDbc*>(w, 1));
      break;
    case HandleOf::None:
      break;
  }
  if (d == nullptr || d->rdaDbc == nullptr) return r;
  if (!tells || (s != nullptr && s->rdaStmt == nullptr)) {
    // Left for a later call, to which they are no longer its own.
    rda_cliLateErrorsPassedOn(d->rdaDbc);
    return r;
  }
  uint32_t n = 0;
  if (s != nullptr) {
    RDA_CliHSTMT* c = s->rdaStmt;
    n = rda_cliTakeLateErrors(
        d->rdaDbc,
        [](void* stmt, const RDA_CliError* e) {
          auto* c = static_cast<RDA_CliHSTMT*>(stmt);
          RDA_cliAddSQLStateW(&c->errors, e->sqlState, e->nativeError, e->message, c->tree);
        },
        c);
  } else {
    if (rda_cliLateErrorCount(d->rdaDbc) == 0) return r;
    lmoMoveClientRecords(d);
    n = rda_cliTakeLateErrors(d->rdaDbc, putOnList, &d->errors);
  }
  if (n == 0) return r;
  return r == 0 ? int16_t{1} : r;
}

// A statement's call that answers with records (an error, or a success
// with information) tells those it left on its connection (the loss of the
// association, the stack's refusals) as the statement's, ahead of its own:
// left there, each later call of the connection's statements would tell
// them again.
void tellConnectionRecords(int32_t number, const uint64_t* w, int16_t r) {
  if ((r != -1 && r != 1) || handleOf(number) != HandleOf::Stmt) return;
  LmoStmt* s = lmoLiveStmt(qvPtrArg<LmoStmt*>(w, 0));
  if (s != nullptr && s->rdaStmt != nullptr) rda_cliTakeConnectionRecords(s->rdaStmt);
}

// The live record behind a call's handle word: the export's answer while
// the registry is unchanged since it, else looked up again.
[[gnu::always_inline]] inline LmoStmt* liveStmtOf(uint64_t word, const QvLiveHandle* live) {
  void* const record = qvPtrArg<void*>(&word, 0);
  if (live != nullptr && live->record == record && record != nullptr && lmoRegistryUnchanged(live->changes))
    return static_cast<LmoStmt*>(record);
  return lmoLiveStmt(record);
}

[[gnu::always_inline]] inline LmoDbc* liveDbcOf(uint64_t word, const QvLiveHandle* live) {
  void* const record = qvPtrArg<void*>(&word, 0);
  if (live != nullptr && live->record == record && record != nullptr && lmoRegistryUnchanged(live->changes))
    return static_cast<LmoDbc*>(record);
  return lmoLiveDbc(record);
}

// The records a call's handle shows, as the call begins: the statement's
// or the connection's (NULL for a call on neither), the client's records
// of its connection (NULL when it has none), and how many records that
// list had been given (RDA_CliErrorList::added). clearRecords finds them.
// A statement's call also keeps its client statement as found live, with
// the client's count of block changes then (RDA_cliBlocksUnchanged): while
// no block came or went, the answer holds without a look-up.
struct CallRecords {
  LmoStmt* stmt = nullptr;
  LmoDbc* dbc = nullptr;
  RDA_CliHDBC* conn = nullptr;
  uint32_t connAdded = 0;
  RDA_CliHSTMT* client = nullptr;
  uint64_t blockChanges = 0;
};

// The client statement of `s` when it is live: the answer `k` holds when it
// still does, else looked up.
[[gnu::always_inline]] inline RDA_CliHSTMT* liveClientOf(const LmoStmt* s, const CallRecords& k) {
  RDA_CliHSTMT* c = s->rdaStmt;
  if (c == nullptr) return nullptr;
  if (c == k.client && RDA_cliBlocksUnchanged(k.blockChanges)) return c;
  return RDA_cliIsLiveBlock(c, RDA_CLI_TAG_HSTMT) ? c : nullptr;
}

// Records held for the connection's next call (LmoDbc::held): a driver
// list's, then a client list's, moved there.
void hold(LmoDbc* d, LmoErrorList* list) {
  for (LmoLink* l = list->head.next; l != nullptr && l != &list->head; l = l->next) {
    const auto* e = reinterpret_cast<const LmoError*>(l);
    lmoAddSQLStateW(&d->held, e->sqlState, e->native, e->message);
  }
  lmoClearErrorList(list);
}
void hold(LmoDbc* d, RDA_CliErrorList* list) {
  for (const RDA_CliErrLink* l = list->ring.next; l != nullptr && l != &list->ring; l = l->next) {
    const auto* e = static_cast<const RDA_CliError*>(l);
    lmoAddSQLStateW(&d->held, e->sqlState, e->nativeError, e->message);
  }
  RDA_cliClearErrorList(list);
}

// The records held for this call go back onto the client's records of the
// connection, where a call finds a loss of the association and what the
// stack refused: the call tells them as it tells those.
void restoreHeldNow(const CallRecords& k) {
  LmoErrorList& held = k.dbc->held;
  for (LmoLink* l = held.head.next; l != nullptr && l != &held.head; l = l->next) {
    const auto* e = reinterpret_cast<const LmoError*>(l);
    RDA_cliAddSQLStateW(&k.conn->errors, e->sqlState, e->native, e->message, k.conn->tree);
  }
  lmoClearErrorList(&held);
}
[[gnu::always_inline]] inline void restoreHeld(const CallRecords& k) {
  if (k.dbc != nullptr && k.dbc->held.count != 0 && k.conn != nullptr) restoreHeldNow(k);
}

// Only losses of the association (08S01) among the records.
bool onlyLosses(const RDA_CliErrorList& list) {
  for (const RDA_CliErrLink* l = list.ring.next; l != nullptr && l != &list.ring; l = l->next)
    if (std::wcsncmp(static_cast<const RDA_CliError*>(l)->sqlState, L"08S01", 5) != 0) return false;
  return true;
}

// SQL_SUCCESS carries no record. A call that would answer it while its
// handle has records of its own to read (a warning) answers
// SQL_SUCCESS_WITH_INFO with them: a statement's with the connection's
// client records before its own (tellConnectionRecords), a connection's
// with the client's records of the connection made its own, so that each
// is told once. What a call that answers success cannot tell is held for
// the connection's next call, which tells it once (restoreHeld): the loss
// of the association or a refusal of the stack noticed as the answer came
// in (an 08S01 beside a write's success would say its outcome is unknown),
// and everything of a call that ODBC lets answer only success or an error.
// A statement's call holds the connection's records it was given while it
// ran, or all of them when it may not answer with information: it may
// read through to them (the older ones are the connection's, told by the
// call that left them).
int16_t answerWithRecordsNow(int32_t number, const CallRecords& k, int16_t r) {
  LmoDbc* d = k.dbc;
  RDA_CliHDBC* c = k.conn;
  const bool plain = !answersWithoutInformation(number);
  const bool connRecords = c != nullptr && c->errors.count != 0;
  if (k.stmt == nullptr) {
    const bool own = d->errors.count != 0 || (connRecords && !onlyLosses(c->errors));
    if (own && plain) {
      lmoMoveClientRecords(d);
      return 1;
    }
    hold(d, &d->errors);
    if (connRecords) hold(d, &c->errors);
    return r;
  }
  // A statement freed by its call: the records its connection was given.
  LmoStmt* s = number == QV_FN_FREESTMT && lmoLiveStmt(k.stmt) == nullptr ? nullptr : k.stmt;
  RDA_CliHSTMT* cs = s != nullptr ? liveClientOf(s, k) : nullptr;
  const bool own = s != nullptr && (s->errors.count != 0 || (cs != nullptr && cs->errors.count != 0));
  if (own && plain) return 1;
  if (own) {
    hold(d, &s->errors);
    if (cs != nullptr) hold(d, &cs->errors);
  }
  if (connRecords && (c->errors.added != k.connAdded || (!plain && s != nullptr))) hold(d, &c->errors);
  return r;
}
// The usual success, with no record anywhere, answers at once. `kept`: the
// call cannot have freed its statement (SQLFreeStmt may, but for SQL_DROP).
[[gnu::always_inline]] inline int16_t answerWithRecords(int32_t number, const CallRecords& k, int16_t r,
                                                        bool kept = false) {
  if (r != 0 || k.dbc == nullptr) return r;
  if (k.conn == nullptr || k.conn->errors.count == 0) {
    if (k.stmt == nullptr && lmoErrorListEmpty(&k.dbc->errors)) return r;
    if (k.stmt != nullptr && (kept || number != QV_FN_FREESTMT) && k.stmt->errors.count == 0) {
      const RDA_CliHSTMT* cs = liveClientOf(k.stmt, k);
      if (cs == nullptr || cs->errors.count == 0) return r;
    }
  }
  return answerWithRecordsNow(number, k, r);
}

// The client connection of `d` when it is live: no look-up while no block
// came or went since it was last found live. Under the connection's mutex.
[[gnu::always_inline]] inline RDA_CliHDBC* liveClientOf(LmoDbc* d) {
  RDA_CliHDBC* c = d->rdaDbc;
  if (c == nullptr) return nullptr;
  if (c == d->clientSeen && RDA_cliBlocksUnchanged(d->clientSeenAt)) return c;
  uint64_t at = kLmoNotSeen;
  if (!RDA_cliIsLiveBlockAt(c, RDA_CLI_TAG_HDBC, &at)) return nullptr;
  d->clientSeen = c;
  d->clientSeenAt = at;
  return c;
}

// lmoClearStmtErrors, with its usual case inline: no record on the
// statement, its client statement the one found live before, no block come
// or gone since, and no record on it either.
[[gnu::always_inline]] inline RDA_CliHSTMT* clearStmtRecords(LmoStmt* s, uint64_t* blockChanges) {
  RDA_CliHSTMT* c = s->rdaStmt;
  if (c != nullptr && lmoErrorListEmpty(&s->errors) && c == s->clientSeen && RDA_cliBlocksUnchanged(s->clientSeenAt) &&
      c->errors.count == 0 && c->errors.ring.next == &c->errors.ring) {
    *blockChanges = s->clientSeenAt;
    return c;
  }
  return lmoClearStmtErrors(s, blockChanges);
}

// Every call on a handle (but SQLError, which reads them) begins by
// emptying the handle's records: the call's own are the only ones it
// answers with, a refusal made before the client is asked too. The cores
// find them empty. What the call's handle shows as it begins: its live
// statement or connection, and its connection's client records.
[[gnu::always_inline]] inline CallRecords clearRecords(HandleOf handle, const uint64_t* w,
                                                       const QvLiveHandle* live) {
  CallRecords k;
  switch (handle) {
    case HandleOf::Stmt:
      k.stmt = liveStmtOf(w[0], live);
      if (k.stmt != nullptr) {
        k.client = clearStmtRecords(k.stmt, &k.blockChanges);
        k.dbc = k.stmt->dbc;
      }
      break;
    case HandleOf::Dbc:
      k.dbc = liveDbcOf(w[0], live);
      if (k.dbc != nullptr) lmoClearDbcErrors(k.dbc);
      break;
    case HandleOf::SecondDbc:
      k.dbc = liveDbcOf(w[1], live);
      if (k.dbc != nullptr) lmoClearDbcErrors(k.dbc);
      break;
    case HandleOf::None:
      break;
  }
  if (k.dbc != nullptr && (k.conn = liveClientOf(k.dbc)) != nullptr) k.connAdded = k.conn->errors.added;
  return k;
}

int16_t call(LmoTLS* ctx, int32_t number, const QvLiveHandle* live) {
  const bool valid = validNumber(number);
  const FuncTraits traits = valid ? kTraits[number] : FuncTraits{};
  std::optional<QvIniReadScope> settings;
  if (traits.readsSettings) {
    settings.emplace(ctx->keptSettings.get());
    ctx->keptSettings.reset();
  }
  const QvOdbcFunc f = valid ? gQvOdbcFuncTable[number] : nullptr;
  // The call's records, written where its connection's records are the
  // caller's.
  const bool traced = ODBCTrace != 0 && f != nullptr;
  if (traced) QvTraceDispatched(1, number, 0, ctx->args);
  // SQLGetInfo of what the connection holds leaves its records to the
  // call that left them (lmoInfoKeepsRecords): it neither clears, holds
  // nor tells any.
  const bool keep = number == QV_FN_GETINFO && f != nullptr && lmoInfoMayKeepRecords(S<uint16_t>(ctx->args, 1)) &&
                    lmoInfoKeepsRecords(liveDbcOf(ctx->args[0], live), S<uint16_t>(ctx->args, 1));
  const CallRecords records = f != nullptr && !keep ? clearRecords(traits.handle, ctx->args, live) : CallRecords{};
  if (f != nullptr && !keep) restoreHeld(records);
  // A test's own table is called as it is.
  const QvOdbcLiveFunc onLive =
      records.stmt != nullptr && gQvOdbcFuncTable == QvOdbcFuncs ? kLiveFuncs[number] : nullptr;
  ctx->result = onLive != nullptr ? onLive(records.stmt, ctx->args) : f != nullptr ? f(ctx->args) : kBadNumber;
  ctx->result = answerWithRecords(number, records, ctx->result);
  tellConnectionRecords(number, ctx->args, ctx->result);
  if (gRdaCliLateErrors.load(std::memory_order_relaxed) != 0 && !keep)
    ctx->result = reportLateCommit(number, ctx->args, ctx->result);
  if (traced) QvTraceDispatched(2, number, ctx->result, ctx->args);
  return ctx->result;
}

// What becomes of a connection's record set when a body run on its context
// ends: kept for the caller's next call, parked (the caller goes on on its
// own records), or forgotten (the connection was freed, and its records go
// with the caller's).
enum class AfterCall { Keep, Park, Forget };

// Multi-threaded: runs `body` on the connection of `ctx` as its calls run:
// under its mutex, with its record set keyed to the caller (QvEnterTLS);
// `after` tells from the result what becomes of the set.
template <class Body, class After>
int16_t onContext(LmoTLS* ctx, Body body, After after, bool locked = false) {
  if (!locked) QvWaitForThreadSafeObject(ctx->connMutex);
  QvEnterTLS(ctx->servedDbc != nullptr ? &ctx->servedDbc->tls : nullptr);
  const int16_t r = body();
  switch (after(r)) {
    case AfterCall::Keep:
      break;
    case AfterCall::Park:
      QvParkOwnTLS();
      break;
    case AfterCall::Forget:
      QvForgetOwnTLS();
      break;
  }
  QvReleaseThreadSafeMutex(ctx->connMutex);
  return r;
}

// One connection's part of an environment's commit or rollback, run where
// the connection's calls run. Single-threaded every connection runs on the
// caller's records already, under the driver mutex the environment's call
// holds.
int32_t onConnection(RDA_CliHDBC* conn, RdaCliConnStep step, void* arg, const void* scope) {
  const auto* dbc = static_cast<const LmoDbc*>(conn->owner);
  // The environment whose commit or rollback this is ends its own
  // connections; the others' are passed over.
  if (scope != nullptr && (dbc == nullptr || dbc->env != scope)) return 1;
  // A forked child passes over its parent's connections (lmofork.h).
  if (dbc != nullptr && dbc->madeAtFork != gLmoForks) return 1;
  LmoTLS* ctx = dbc != nullptr ? dbc->tls.lmo : nullptr;
  if (QvIsMultiThreaded() == 0 || ctx == nullptr || ctx->connMutex == nullptr) return step(conn, arg);
  int32_t result = 0;
  onContext(
      ctx,
      [&] {
        result = step(conn, arg);
        return int16_t{0};
      },
      // The environment's call goes on on the caller's own records.
      [](int16_t) { return AfterCall::Park; });
  return result;
}

// The end of a direct call on a statement it kept: its records answered
// and told, a late commit's told.
[[gnu::noinline]] int16_t answerDirect(int32_t number, const CallRecords& records, int16_t r) {
  const uint64_t w[1] = {qvWord(records.stmt)};
  r = answerWithRecords(number, records, r, true);
  if (r == -1 || r == 1) tellConnectionRecords(number, w, r);
  if (gRdaCliLateErrors.load(std::memory_order_relaxed) != 0) r = reportLateCommit(number, w, r);
  return r;
}

// A direct call on the statement `live` found live, under its connection's
// mutex and on its record set: its records emptied, the held ones restored,
// the core run and its records answered; kQvNotDirect, with nothing done,
// when the statement was freed since it was found live.
[[gnu::noinline]] int32_t runStmtDirect(LmoTLS* ctx, const QvLiveHandle& live, int32_t number, QvStmtCore core,
                                        void* arg) {
  const uint64_t w[1] = {qvWord(live.record)};
  const CallRecords records = clearRecords(HandleOf::Stmt, w, &live);
  // Freed since the export found it: the numbered road answers.
  if (records.stmt == nullptr) return kQvNotDirect;
  ctx->funcNumber = number;
  restoreHeld(records);
  // The client statement as the records were emptied: no block came or
  // went since.
  int16_t r = core(records.stmt, records.client, arg);
  // The direct road's calls keep their statement.
  r = answerDirect(number, records, r);
  ctx->result = r;
  return r;
}

}  // namespace

int16_t QvExecFuncOnThread(LmoTLS* ctx, int32_t number, int32_t wordCount, const uint64_t* words,
                           const QvLiveHandle* live) {
  if (ctx == nullptr) return -1;
  if (QvIsMultiThreaded() == 0) {
    QvWaitForThreadSafeObject(hSerializeMutex);
    store(ctx, number, wordCount, words);
    const int16_t r = call(ctx, number, live);
    QvReleaseThreadSafeMutex(hSerializeMutex);
    return r;
  }
  if (number == QV_FN_CANCEL) {
    // Without the connection's mutex the set cannot be taken over: it is
    // keyed to the caller for the call and given back to its holder.
    AllTLS* set = ctx->servedDbc != nullptr ? &ctx->servedDbc->tls : nullptr;
    QvParkOwnTLS();
    store(ctx, number, wordCount, words);
    const uint64_t previous = QvChangeThreadIdInAllTLS(set, QvGetThreadId());
    const int16_t r = call(ctx, number, live);
    QvChangeThreadIdInAllTLS(set, previous);
    return r;
  }
  return onContext(
      ctx,
      [&] {
        store(ctx, number, wordCount, words);
        return call(ctx, number, live);
      },
      // A freed connection's records stay with the caller: the export's
      // free road removes them. One that was not freed stays keyed to the
      // caller for its next call.
      [number](int16_t r) {
        return number == QV_FN_FREECONNECT && (r == 0 || r == 1) ? AfterCall::Forget : AfterCall::Keep;
      });
}

int32_t QvRunStmtDirect(QvCallState* call, const void* handle, int32_t number, QvStmtCore core, void* arg) {
  // What the road needs of the thread, found at its first call there.
  QvCallState& me = call != nullptr ? *call : *QvThreadLocal(tQvCall);
  if (me.trace == nullptr) {
    me.trace = &ODBCTrace;
    me.keeper = QvOwnKeeper();
    me.id = static_cast<uint64_t>(pthread_self());
  }
  if (*me.trace != 0 || QvMultiThread == 0 || gQvOdbcFuncTable != QvOdbcFuncs) return kQvNotDirect;
  QvLiveHandle live;
  LmoStmt* s = nullptr;
  // The thread's last statement, and nothing entered into the registry or
  // taken out since it was found live: live still.
  if (handle == me.stmtSeen && handle != nullptr && lmoRegistryUnchanged(me.stmtSeenAt)) {
    s = static_cast<LmoStmt*>(const_cast<void*>(handle));
    live.changes = me.stmtSeenAt;
  } else {
    s = lmoLiveStmtAt(handle, &live.changes);
    if (s == nullptr) return kQvNotDirect;
    me.stmtSeen = s;
    me.stmtSeenAt = live.changes;
  }
  if (lmoLiveDbcOf(s, live.changes) == nullptr) return kQvNotDirect;
  LmoTLS* ctx = s->dbc->tls.lmo;
  // (A disconnect of the connection under way: the numbered road answers.)
  if (ctx == nullptr || ctx->connMutex == nullptr || !lmoEnterStatementCall(me.slot, ctx, ctx->closing))
    return kQvNotDirect;
  live.record = s;
  // As onContext runs a call (its set kept after it), with the thread's
  // keeper and id at hand.
  QvWaitForThreadSafeObject(ctx->connMutex);
  QvEnterTLSAs(ctx->servedDbc != nullptr ? &ctx->servedDbc->tls : nullptr, me.keeper, me.id);
  int32_t r = 0;
  // The usual call, as runStmtDirect makes it with nothing to empty, hold,
  // restore or tell: the statement live still (no handle came or went since
  // it was found live), no record on it or on its client statement, its
  // client statement and connection the ones found live before, no block
  // come or gone since (one word read for both), and nothing held for the
  // connection.
  LmoDbc* d = nullptr;
  RDA_CliHSTMT* c = nullptr;
  RDA_CliHDBC* cc = nullptr;
  // Nothing is read through a client handle before it is known live.
  if (lmoRegistryUnchanged(live.changes) && (c = s->rdaStmt) != nullptr && (cc = (d = s->dbc)->rdaDbc) != nullptr &&
      c == s->clientSeen && cc == d->clientSeen && s->clientSeenAt == d->clientSeenAt &&
      RDA_cliBlocksUnchanged(s->clientSeenAt) && c->errors.count == 0 && c->errors.ring.next == &c->errors.ring &&
      lmoErrorListEmpty(&s->errors) && d->held.count == 0) {
    const uint32_t connAdded = cc->errors.added;
    const uint64_t seenAt = s->clientSeenAt;
    ctx->funcNumber = number;
    r = core(s, c, arg);
    // A success with no record anywhere answers at once (answerWithRecords).
    if (r != 0 || s->errors.count != 0 || s->rdaStmt != c || !RDA_cliBlocksUnchanged(seenAt) ||
        cc->errors.count != 0 || c->errors.count != 0 || gRdaCliLateErrors.load(std::memory_order_relaxed) != 0) {
      CallRecords records;
      records.stmt = s;
      records.dbc = d;
      records.conn = cc;
      records.connAdded = connAdded;
      records.client = c;
      records.blockChanges = seenAt;
      r = answerDirect(number, records, static_cast<int16_t>(r));
    }
    ctx->result = static_cast<int16_t>(r);
  } else {
    r = runStmtDirect(ctx, live, number, core, arg);
  }
  QvReleaseThreadSafeMutex(ctx->connMutex);
  return r;
}

bool QvRunIfIdle(LmoTLS* ctx, void (*body)(void*), void* arg) {
  if (ctx == nullptr) return false;
  if (QvIsMultiThreaded() == 0) {
    if (QvTryWaitForThreadSafeObject(hSerializeMutex) != 0) return false;
    body(arg);
    QvReleaseThreadSafeMutex(hSerializeMutex);
    return true;
  }
  if (QvTryWaitForThreadSafeObject(ctx->connMutex) != 0) return false;
  onContext(
      ctx,
      [&] {
        body(arg);
        return int16_t{0};
      },
      [](int16_t) { return AfterCall::Keep; }, true);
  return true;
}

void QvRegisterConnectionRunner() { gRdaCliOnConnection = onConnection; }

LmoTLS* QvGetWorkingTLS(LmoEnv*, LmoDbc* dbc, LmoStmt* stmt) {
  if (dbc != nullptr) return dbc->tls.lmo;
  if (stmt != nullptr && stmt->dbc != nullptr) return stmt->dbc->tls.lmo;
  return nullptr;
}

namespace {

constexpr const char* kSrc = "src/dispatch";

bool succeeded(int16_t r) { return r == 0 || r == 1; }

}  // namespace

int16_t QvCreateClientThreadOrAllocConnect(QvAllocConnectRequest* request) {
  const QvIniReadScope settings;  // the stack instance's start-up reads many
  int16_t r = -1;
  LmoDbc* dbc = nullptr;
  if (QvIsMultiThreaded() == 0) {
    r = QVSQLAllocConnectOnThread(request->env, &dbc);
    LmoTLS* ctx = getLmoTLS(0);
    if (succeeded(r) && dbc != nullptr && ctx != nullptr) {
      ctx->servedDbc = dbc;
      dbc->tls.lmo = ctx;
    }
  } else if (QvCreateAllTLS() == 1) {
    // Everything made here for the connection goes again when a later step
    // fails: the record set and the stack instance are the calling thread's
    // newest.
    QvCheckForMirodelConfig();
    uint32_t err = 0;
    QvMutexHandle mutex = nullptr;
    if (RDA_cliDuvikInit(&err, RDA_CLI_MODE_CONNECTION) != 1) {
      char name[kRdaErrorNameSize];
      TR_TRACE(kSrc, htrODBC, 1, "*** rda_cliAllocEnv: can't initialize the Duvik RDA stack, err=%s\n",
               rda_printError(err, name));
      QvRemoveAllTLS();
    } else if ((mutex = QvCreateMutex()) == nullptr) {
      TR_TRACE(kSrc, htrODBC, 2, "Can not create mutex\n");
      RDA_cliDuvikTerm(RDA_CLI_MODE_CONNECTION);
      QvRemoveAllTLS();
    } else if (r = QVSQLAllocConnectOnThread(request->env, &dbc); !succeeded(r) || dbc == nullptr) {
      QvDestroyMutex(mutex);
      RDA_cliDuvikTerm(RDA_CLI_MODE_CONNECTION);
      QvRemoveAllTLS();
      if (succeeded(r)) r = -1;
    } else {
      QvGetAllTLS(&dbc->tls);
      dbc->tls.lmo->servedDbc = dbc;
      dbc->tls.lmo->connMutex = mutex;
      // The connect that follows starts with what the start-up read.
      dbc->tls.lmo->keptSettings.reset(QvIniReadScope::keep());
      QvChangeThreadIdInAllTLS(&dbc->tls, 0);
    }
  }
  if (request->out != nullptr) *request->out = succeeded(r) ? dbc : nullptr;
  if (request->result != nullptr) *request->result = r;
  return r;
}
