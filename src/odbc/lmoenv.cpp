// The environment-level cores.
#include "src/odbc/lmoenv.h"

#include <new>

#include "src/odbc/cores.h"
#include "src/odbc/dispatch.h"
#include "src/odbc/lmo.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/lmoenv";

}  // namespace

// Makes the process's environment record and puts it in gLmoShareVars only after the client's
// environment exists. It is not put in the handle registry here. On a client failure, any client
// environment already handed back is freed with the record and the client's code returned.
int16_t lmoAllocEnv() {
  auto* env = new (std::nothrow) LmoEnv{};
  if (env == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "lmoAllocEnv: Cannot allocate env. memory");
    return -1;
  }
  env->self = env;
  // The client's environment starts the process's first stack instance.
  const int32_t r = rda_cliAllocEnv(&env->rdaEnv);
  if (r != 0) {
    if (env->rdaEnv != nullptr) rda_cliFreeEnv(env->rdaEnv);
    delete env;
    return static_cast<int16_t>(r);
  }
  env->odbcVersion = 3;
  gLmoShareVars = env;
  return 0;
}

// Undoes lmoAllocEnv. The global is cleared before the record is deleted, so no later lookup finds
// a freed record.
int16_t lmoFreeEnv() {
  LmoEnv* env = gLmoShareVars;
  if (env == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "lmoFreeEnv: Invalid Env handle");
    return -2;
  }
  lmoClearErrorList(&env->errors);
  rda_cliFreeEnv(env->rdaEnv);
  gLmoShareVars = nullptr;
  delete env;
  return 0;
}

int16_t QVSQLAllocEnv(LmoEnv** out) {
  if (out == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLAllocEnv: Invalid Enviornment handle");
    return -2;
  }
  const LmoEnv* process = gLmoShareVars;
  if (process == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLAllocEnv: Driver initialization had failed. Invalid global context.");
    return -1;
  }
  // A record of its own over the process's client environment: its ODBC
  // version and diagnostics are this environment's alone.
  auto* env = new (std::nothrow) LmoEnv{};
  // A registry answer of 0 counts as failure. Deleting a null pointer does nothing, so one branch
  // serves both failures.
  if (env == nullptr || lmoRegister(LmoKind::Env, env) == 0) {
    delete env;
    TR_TRACE(kSrc, htrODBC, 2, "SQLAllocEnv: Cannot allocate env. memory");
    return -1;
  }
  env->self = env;
  env->rdaEnv = process->rdaEnv;
  env->odbcVersion = 3;
  *out = env;
  return 0;
}

int16_t QVSQLFreeEnv(LmoEnv* env) {
  if (env == nullptr || !lmoIsLive(LmoKind::Env, env)) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLFreeEnv: Invalid Env handle");
    return -2;
  }
  // The list is cleared before the connection check, so a refused free leaves only its own
  // sequence record.
  lmoClearErrorList(&env->errors);
  // Its connections must have gone first.
  if (env->connections > 0) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLFreeEnv: %u connection handles still exist",
             static_cast<unsigned>(env->connections));
    lmoAddError(&env->errors, kLmoErrSequence, 0, "SQLFreeEnv: connection handles still exist under this environment");
    return -1;
  }
  // The process's environment and its stack stay for the process.
  lmoUnregister(env);
  // Only the record goes; its rdaEnv is the process's and is not freed here.
  lmoRetireRecord(env);
  return 0;
}

int16_t QVSQLAllocConnect(LmoEnv* env, LmoDbc** out) {
  if (out != nullptr) *out = nullptr;
  if (!lmoIsLive(LmoKind::Env, env)) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLAllocConnect: Invalid Env handle");
    return -2;
  }
  if (out == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLAllocConnect: Invalid hdbc handle");
    return -2;
  }
  // The request carries the result's address, so result stays -1 unless the callee writes it. Only
  // 0 and 1 count as success.
  int16_t result = -1;
  QvAllocConnectRequest request{env, out, &result};
  QvCreateClientThreadOrAllocConnect(&request);
  if (result != 0 && result != 1) TR_TRACE(kSrc, htrODBC, 2, "SQLAllocConnect: Thread can not allocate hdbc");
  return result;
}
