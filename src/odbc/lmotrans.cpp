// Transactions of the ODBC layer: commit and rollback on a connection or
// over the environment, and the application's start of a transaction.
#include "src/odbc/cores.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinfo.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/lmotrans";
constexpr int32_t kErrBadCompletion = 59;  // S1012
constexpr int32_t kErrNotOpen = 21;        // 08003
constexpr int32_t kMessageChars = 2049;

// An environment's commit or rollback, over its own connections (the
// client environment is the process's, and ends the connections of every
// environment unless told which); the diagnostics it leaves on the shared
// client environment become this environment's.
int16_t transactEnvironment(LmoEnv* e, uint16_t completion) {
  const auto r =
      static_cast<int16_t>(rda_cliTransactScoped(e->rdaEnv, nullptr, static_cast<int16_t>(completion), e));
  wchar_t state[6];
  wchar_t message[kMessageChars];
  int32_t native = 0;
  int32_t length = 0;
  while (rda_cliError(e->rdaEnv, nullptr, nullptr, state, &native, message, kMessageChars, &length) == 0) {
    lmoTakeBracketedNative(message, &native);
    lmoAddSQLStateW(&e->errors, state, native, message);
  }
  return r;
}

}  // namespace

int16_t QVSQLTransact(LmoEnv* env, LmoDbc* dbc, uint16_t completion) {
  LmoDbc* d = lmoLiveDbc(dbc);
  LmoEnv* e = lmoLiveEnv(env);
  if ((dbc != nullptr && d == nullptr) || (env != nullptr && e == nullptr) || (d == nullptr && e == nullptr)) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLTransact: Invalid handle");
    return -2;
  }
  LmoErrorList* list = d != nullptr ? &d->errors : &e->errors;
  lmoClearErrorList(list);
  if (completion >= 2) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLTransact: Invalid option");
    // Without a connection the environment's list takes it.
    lmoAddError(list, kErrBadCompletion, 0, nullptr);
    return -1;
  }
  // A connection that is not connected has no transaction to end.
  if (d != nullptr && (d->flags & kLmoDbcConnected) == 0) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLTransact: connection not open");
    lmoAddError(list, kErrNotOpen, 0, "SQLTransact: connection not open");
    return -1;
  }
  // With the association gone the transaction cannot be ended: never a
  // success. The server rolled back what no commit reached; only a commit
  // whose answer the loss kept away leaves its transaction unknown.
  if (d != nullptr && lmoConnectionLost(d)) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLTransact: the connection to the server was lost");
    lmoTellLoss(d, list,
                rda_cliCommitOutcomeUnknown(d->rdaDbc)
                    ? "the outcome of the transaction is unknown"
                    : "the association ended before the transaction was committed: its changes are not stored");
    return -1;
  }
  if (d == nullptr) return transactEnvironment(e, completion);
  const auto r = static_cast<int16_t>(
      rda_cliTransact(e != nullptr ? e->rdaEnv : nullptr, d->rdaDbc, static_cast<int16_t>(completion)));
  // The call's records are the connection's, where the application reads
  // them; none stays on the client's connection, where a later statement's
  // records would take them in.
  lmoMoveClientRecords(d);
  return r;
}

int16_t QVSQLStartTransaction(LmoDbc* dbc) {
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLStartTransaction: Invalid hdbc handle");
    return -2;
  }
  lmoClearErrorList(&d->errors);
  return static_cast<int16_t>(rda_cliStartTransaction(d->rdaDbc));
}
