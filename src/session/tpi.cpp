/*
 * The session layer's transport entry points: each one first hands the call, whole, to the
 * matching member of gTpiHooks when that member is set, and otherwise drives the TP0-over-TCP
 * transport for the calling thread's SessionTLS. init_ifc has to run first. It fills the thread's
 * transport parameters, starts tp0tcp, reads the fork switch in the server role and installs the
 * SIGCHLD handler, and close_ifc takes these down again. s_tp_bind opens a listening socket only
 * in the server role. TCONreq, s_transmit and disconnect drive one connection, and
 * do_session_queue runs one poll pass and then the timers. Many of the S_tpi_ entries give a fixed
 * answer and do no work.
 */
#include "src/session/tpi.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "common/qvstring.h"
#include "src/runtime/inifile.h"
#include "src/runtime/qvinfo.h"
#include "src/session/sessiontls.h"
#include "src/session/stimer.h"
#include "src/session/tp0tcp.h"

// init_ifc reads this only when it runs and copies it into the thread's tpParams.pollWait, so a
// change made later reaches only threads that start afterwards.
int32_t SessPollWaitTime = 1000;
int32_t parentPid = 0;
// The SIGCHLD disposition that close_ifc puts back. It stays value-initialised when init_ifc never
// saved one.
struct sigaction sigChldFunct {};
sigset_t SigCldMask{};
// When set, any entry whose member here is non-null runs that member in place of its own body.
const TpiHooks* gTpiHooks = nullptr;

namespace {

constexpr const char* kSrc = "src/tpi";

// Returns the member, or nullptr when no hook table is set, so each entry can test for it and call
// it in a single if statement.
template <class Fn>
Fn hook(Fn TpiHooks::*member) {
  return gTpiHooks != nullptr ? gTpiHooks->*member : nullptr;
}

// Recognises our own plain handler, so that a second init_ifc does not save it as the disposition
// to restore. Restoring it would leave our handler installed after close_ifc.
bool isOurChildHandler(const struct sigaction& a) {
  return (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == processTermChld_handler;
}

// Collects the children that have ended (server role).
void reapChildren(SessionTLS* t) {
  // Non-blocking loop over waitpid. A result of 0 means children remain but none has ended. A
  // positive pid lowers the count, which never goes below zero. EINTR retries. ECHILD means no
  // children are left and is not traced.
  for (;;) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG | WUNTRACED);
    if (pid == 0) return;
    if (pid > 0) {
      if (t->children > 0) --t->children;
      TM_TRACE(sess_TM_handle, 8, kSrc,
               "TPI:\tReceived Terminated proecess signal from child process #%d,\n\ttotal running processes are %d.\n",
               static_cast<int>(pid), static_cast<int>(t->children));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != ECHILD) TM_TRACE(sess_TM_handle, 8, kSrc, "TPI:\twaitpid() failed errno=%d.\n", errno);
    return;
  }
}

}  // namespace

uint32_t init_ifc(TpLocalAddr* params) {
  if (auto h = hook(&TpiHooks::initIfc)) return h(params);
  TM_TRACE(sess_TM_handle, 128, kSrc, "TPI:\tinit_ifc() called.Initializing interface. SessPollWaitTime=%d\n",
           SessPollWaitTime);
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return S_UNSPECIFIED;
  t->tpParams.pollWait = SessPollWaitTime;
  // A null params leaves an empty local address. localParams keeps the caller's pointer itself,
  // because s_tp_bind passes it to tp0tcp_bind, which writes the port actually used back into it.
  t->localAddr = params != nullptr ? *params : TpLocalAddr{};
  t->localParams = params;
  // SIGPIPE is left as the host program has it: every write to a socket is
  // sent with MSG_NOSIGNAL, so a closed connection gives the transport an
  // error and raises no signal.

  if (const uint32_t r = tp0tcp_init(); r != 0) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "TPI :\ttp0tcp_init() has failed, Error Code (%d).\n", static_cast<int>(r));
    return r;
  }

  // The flag is cleared on every start. Only the server role, where listenQLen > 0, can turn it
  // on, from ForkOnConnect. The default of -1 means the key is absent, and the flag then stays 0.
  t->tpParams.forkFlag = 0;
  if (t->tpParams.listenQLen > 0) {
    char file[QV_PATH_SIZE] = "";
    (void)qv_getInfo(QV_INFO_INIFILE, 0, file, sizeof file, sess_TM_handle);
    const int32_t fork = GetPrivateProfileInt("SERVER", "ForkOnConnect", -1, file);
    if (fork != -1) t->tpParams.forkFlag = static_cast<uint32_t>(fork);
    TM_TRACE(sess_TM_handle, 16, kSrc, "TPI:\tForking is %s\n", t->tpParams.forkFlag != 0 ? "Enabled" : "Disabled");
  } else {
    TM_TRACE(sess_TM_handle, 16, kSrc, "TPI:\tRunning in Client Mode. Forking is %s\n",
             t->tpParams.forkFlag != 0 ? "Enabled" : "Disabled");
  }
  parentPid = static_cast<int32_t>(getpid());

  // The handler is installed only when forking is on, with sa_flags 0 and an empty mask.
  if (t->tpParams.forkFlag != 0) {
    struct sigaction handler {};
    handler.sa_handler = processTermChld_handler;
    sigemptyset(&handler.sa_mask);
    struct sigaction previous {};
    // A second start on the same process keeps the host's disposition, not
    // our own handler, as the one to put back.
    if (sigaction(SIGCHLD, &handler, &previous) == 0 && !isOurChildHandler(previous)) sigChldFunct = previous;
    sigemptyset(&SigCldMask);
    sigaddset(&SigCldMask, SIGCHLD);
  }
  TM_TRACE(sess_TM_handle, 64, kSrc, "TPI:\tInterface initialized.\n");
  return 0;
}

uint32_t close_ifc() {
  if (auto h = hook(&TpiHooks::closeIfc)) return h();
  TM_TRACE(sess_TM_handle, 128, kSrc, "TPI:\tclose_ifc() called.\n\tclose interface.\n");
  (void)tp0tcp_unbind();
  SessionTLS* t = getSessionTLS(0);
  // Children that have already ended are collected while our handler is still in place, and only
  // then is the saved disposition put back.
  if (t != nullptr && t->tpParams.forkFlag != 0) {
    reapChildren(t);
    (void)sigaction(SIGCHLD, &sigChldFunct, nullptr);
  }
  (void)tp0tcp_shutdown();
  return 0;
}

uint32_t s_tp_bind(const char* genericName, const char* deviceName, void* arg) {
  if (auto h = hook(&TpiHooks::tpBind)) return h(genericName, deviceName, arg);
  TM_TRACE(sess_TM_handle, 128, kSrc, "TPI:\ts_tp_bind() called.");
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return S_UNSPECIFIED;
  // "TP0TCP" is the only provider name accepted.
  if (genericName == nullptr || gqv_strcmp(genericName, "TP0TCP") != 0) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "TPI:\tNo device name for %s\n", genericName != nullptr ? genericName : "");
    return kTpiNoProvider;
  }
  if (t->bound != 0) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "TPI:\tAttempt to bind to %s more than once.\n", genericName);
    return kTpiAlreadyBound;
  }
  // The client role returns without setting bound, so a later bind call is not refused as a
  // duplicate.
  if (t->tpParams.listenQLen <= 0) return 0;  // client role: nothing to bind
  const uint32_t r = tp0tcp_bind(t->localParams, t->tpParams.listenQLen);
  // bound is set only on success, so a failed bind can be tried again.
  if (r == 0) t->bound = 1;
  TM_TRACE(sess_TM_handle, 64, kSrc, "TPI:\ts_tp_bind() \tBinding local transport provider.\n");
  return r;
}

uint32_t TCONreq(Smachine* s) {
  if (auto h = hook(&TpiHooks::tconReq)) return h(s);
  TM_TRACE(sess_TM_handle, 128, kSrc, "TPI:\tTCONreq() called.\n\tCreating transport connection.\n");
  if (s == nullptr) return kTpiConnectFailed;
  // Cleared first, so a connection that fails leaves no endpoint id behind.
  s->tcepId = -1;
  // The calling side never forks, so QvIsMultiProcessed then reports 0 for this thread.
  if (SessionTLS* t = getSessionTLS(0)) t->tpParams.forkFlag = 0;
  if (const uint32_t r = tp0tcp_conn_req(s); r != 0) return r;
  (void)s_receive(s);
  TM_TRACE(sess_TM_handle, 64, kSrc, "TPI:\tTransport connection established (TCEP %d).\n", s->tcepId);
  return 0;
}

void TCONres(Smachine* s) {
  if (s == nullptr) return;
  TM_TRACE(sess_TM_handle, 128, kSrc, "TPI:\tTCONres() called (TCEP %d).\n", s->tcepId);
}

uint32_t s_receive(Smachine* s) {
  if (auto h = hook(&TpiHooks::receive)) return h(s);
  if (s == nullptr) return 0;
  TM_TRACE(sess_TM_handle, 128, kSrc, "TPI:\ts_receive() called (TCEP %d).\n", s->tcepId);
  // Sets the credit to 1, not adds to it: in STA01A, STA15D and STA16, and in STA01C only when acc
  // is 1. Other states keep their credit.
  switch (s->state) {
    case STA01:
    case STA01B:
      break;
    case STA01A:
    case STA15D:
    case STA16:
      s->credit = 1;
      break;
    case STA01C:
      if (s->acc == 1) s->credit = 1;
      break;
    default:
      break;
  }
  return 0;
}

uint32_t s_transmit(Smachine* s) {
  if (auto h = hook(&TpiHooks::transmit)) return h(s);
  if (s == nullptr) return 0;
  TM_TRACE(sess_TM_handle, 128, kSrc, "TPI:\ts_transmit() called (TCEP %d)\n", s->tcepId);
  // Nothing is written while there is no endpoint or the machine is in STA01 or STA01B.
  if (s->tcepId == -1 || s->state == STA01 || s->state == STA01B) return 0;
  // A held request waits in the queue for the next one.
  if (const StpParams* p = QvGetStpParams(); p != nullptr && p->holdWrites != 0) return 0;
  const int32_t r = tp0tcp_data_req(s);
  // A write that broke the connection fails no request of its own: the
  // connection's end reaches the session user from the poll loop's next
  // pass (T-DISCONNECT indication), as any other end of it does.
  if (const TCEP* e = r < 0 ? tp0tcp_tcepOf(s) : nullptr; e != nullptr && e->state == kTcepFailed) return 0;
  // Any other negative result reaches the caller cast to unsigned, so -1 becomes 0xFFFFFFFF.
  return static_cast<uint32_t>(r);
}

uint32_t disconnect(Smachine* s) {
  if (auto h = hook(&TpiHooks::disconnect)) return h(s);
  TM_TRACE(sess_TM_handle, 128, kSrc, "TPI:\tdisconnect() called.\n");
  if (s == nullptr) return 1;
  const int32_t r = tp0tcp_disconn_req(s, 0);
  // The machine goes back to STA01 whatever the disconnect request returned.
  s->state = STA01;
  return static_cast<uint32_t>(r);
}

// Expedited data is dropped; S_tpi_expeditedAvailable reports 0.
void TEXPreq(Smachine*, const uint8_t*, uint32_t) {}

int32_t do_session_queue() {
  (void)tp0tcp_reportReapedChildren();
  const int32_t r = tp0tcp_poll_events();
  // Timers run only when the poll pass did not end with a negative result.
  if (r >= 0) do_timer_queue();
  return r;
}

void CloseCon(Smachine*) {
  const SessionTLS* t = getSessionTLS(0);
  if (t != nullptr && t->tpParams.forkFlag != 0)
    TM_TRACE(sess_TM_handle, 16, kSrc, "TPI:\tTerminating the current process ID=%d\n", static_cast<int>(getpid()));
}

void s_destruct(Smachine* s) {
  if (s == nullptr) return;
  TM_TRACE(sess_TM_handle, 64, kSrc, "TPI:\tSimulating transport abort (TCEP %d).\n", s->tcepId);
}

uint32_t QvIsMultiProcessed() {
  const SessionTLS* t = getSessionTLS(0);
  // The calling thread's fork flag, or 0 when the thread has no SessionTLS.
  return t != nullptr ? t->tpParams.forkFlag : 0;
}

void S_tpi_updateReceiveCreditAndPostReceiveBuffer(Smachine* s, uint32_t credit) {
  if (s == nullptr) return;
  // Adds the credit, then s_receive may overwrite the total: a credit of 0 plus 3 gives 3, and in
  // STA16 that becomes 1.
  s->credit += credit;
  (void)s_receive(s);
}

uint32_t S_tpi_forceCreditToNonZero(Smachine*) { return 0; }
void S_tpi_enable_input(Smachine*) {}
void S_tpi_disable_input(Smachine*) {}
void S_tpi_initSpmTInfo(Smachine*) {}

void S_tpi_releaseBuffers(Smachine* s) {
  // Closes the endpoint of s when it holds one in use, and does nothing otherwise.
  if (TCEP* e = tp0tcp_tcepOf(s)) tp0tcp_close_con(e);
}

uint32_t S_tpi_expeditedAvailable(Smachine*) { return 0; }
uint32_t S_tpi_invalidProviderGenericName(const char*) { return 0; }

// Always reports 1 with no buffer given.
uint32_t S_tpi_couldSendConnectResponseAndAllocateBuffer(Smachine*, SessionBuffer** out) {
  if (out != nullptr) *out = nullptr;
  return 1;
}

void S_tpi_postSpecialReceiveBuffer(Smachine*, SessionBuffer*) {}
void S_tpi_postReceiveBuffer(Smachine*) {}
// Always reports that a receive buffer is outstanding.
uint32_t S_tpi_receiveBufferOutstanding(Smachine*) { return 1; }
uint32_t S_tpi_handleSReceiveRequest(Smachine*) { return 0; }
