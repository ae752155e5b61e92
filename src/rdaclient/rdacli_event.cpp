#include "src/rdaclient/rdacli_event.h"

#include <climits>
#include <cwchar>
#include <cstdio>

#include "common/qvclock.h"
#include "common/qvthread.h"
#include "src/acse/acpm.h"
#include "src/acse/acse_apdu.h"
#include "src/acse/ai_rcv.h"
#include "src/acse/al_errno.h"
#include "src/acse/al_trace.h"
#include "src/acse/gidu.h"
#include "src/acse/gidu_queue.h"
#include "src/acse/sur.h"
#include "src/asn1/ber_runtime.h"
#include "src/asn1/codec_table.h"
#include "src/asn1/rda_idu.h"
#include "src/presentation/perrno.h"
#include "src/presentation/pind.h"
#include "src/rda/rda_aseact.h"
#include "src/rda/rda_erridu.h"
#include "src/rda/rda_errno.h"
#include "src/rda/rda_event.h"
#include "src/rda/rda_perror.h"
#include "src/rda/rda_sur.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_conf.h"
#include "src/rdaclient/rdacli_connect.h"
#include "src/rdaclient/rdacli_fit.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_result.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/rdaclient/rdacli_txn.h"
#include "src/runtime/qvinfo.h"
#include "src/session/sessiontls.h"
#include "src/session/tp0tcp.h"

namespace {

constexpr const char* kSrc = "src/rdacli_event";

constexpr const char* kRefusedText = "Server is down or running on a different port or Incorrect IP Address";

// Consecutive failed passes of the stack's loop that end a wait.
constexpr int32_t kFailedPassesEnd = 2;

// The outcome word of a response that carries the result alternative.
constexpr uint32_t kResultOutcome = 0x4000;

const AcseApdu* apduOf(const GIDU* g) { return static_cast<const AcseApdu*>(g->idu); }

// A failure of the stack: two diagnostics of the stack-error row, the
// second of which names the error.
void stackError(RDA_CliErrorList* list, uint32_t errNo, XmTree* tree) {
  char name[kRdaErrorNameSize] = "";
  RDA_cliAddError(list, RDA_CLI_ROW_STACK_ERROR, static_cast<int32_t>(errNo), nullptr, tree);
  RDA_cliAddError(list, RDA_CLI_ROW_STACK_ERROR, static_cast<int32_t>(errNo), rda_printError(errNo, name), tree);
}

RDA_CliHDBC* connectionOf(const GIDU* g) { return RDA_cliBlock(static_cast<RDA_CliHDBC*>(g->uc), RDA_CLI_TAG_HDBC); }

// Leaves `gidu` as the only GIDU of `queue`: an answer not yet taken is
// superseded by the later one.
void replaceQueued(GIDU* queue, GIDU* gidu) {
  RDA_cliPurgeEventQueue(queue);
  al_queueAppend(queue, gidu);
}

void queueOnEnvironment(RDA_CliHENV* env, GIDU* gidu) {
  QvCheckedLock lock(hSerializeRdaCliMutex);
  TM_TRACE(rda_cliTMHandle, 64, kSrc, "cliRcv(): Environment event queue is used\n");
  replaceQueued(&env->tmpl, gidu);
}

// The text of a lost association when the server broke the protocol: a
// message of its that could not be read (the stack's quick abort, with the
// error), or a presentation or session protocol error (the provider abort's
// reason); NULL for a connection that was lost or aborted.
const char* protocolErrorText(const GIDU* gidu, char* out, size_t size) {
  if (gidu->event == AL_QABORT) {
    if (gidu->errNo == 0 || gidu->errNo == AL_ERR_NO_MEMORY || gidu->errNo == PE_MALLOC) return nullptr;
    // What the decode of the message ran into, when that is why.
    const uint32_t failure = gidu->errNo == AL_ERR_BAD_PPDU_DATA ? rtp_takeParseFailure() : 0;
    if (failure != 0 && failure != AAE_NOMEM && rtpErrorWhat(failure)[0] != '\0')
      std::snprintf(out, size, "Protocol error: a message from the server could not be read (error %u: %s)",
                    static_cast<unsigned>(gidu->errNo), rtpErrorWhat(failure));
    else
      std::snprintf(out, size, "Protocol error: a message from the server could not be read (error %u)",
                    static_cast<unsigned>(gidu->errNo));
    return out;
  }
  const AcseApdu* apdu = gidu->iduType == AL_IDU_ACSE ? apduOf(gidu) : nullptr;
  if (gidu->event != AL_A_PABORT_IND || apdu == nullptr || apdu->code != AC_APDU_PABRT || apdu->pabrt.reason <= 0)
    return nullptr;
  if (apdu->pabrt.reason == kPpAbortSessionProtocol)
    std::snprintf(out, size, "Protocol error: the server's messages broke the session protocol");
  else if (apdu->pabrt.reason == kPpAbortTransportProtocol)
    std::snprintf(out, size, "Protocol error: a transport packet from the server could not be read");
  else
    std::snprintf(out, size, "Protocol error: the server's messages broke the presentation protocol (reason %d)",
                  static_cast<int>(apdu->pabrt.reason));
  return out;
}

// The association is gone: the connection forgets it, and the abort goes to
// the environment's queue, which outlives the connection's template. A
// caller waiting on the connection stops waiting.
void connectionLost(RDA_CliHENV* env, RDA_CliHDBC* conn, GIDU* gidu) {
  if (conn != nullptr) {
    conn->state = 0;
    RDA_cliTxnReset(conn);
    if (conn->tmpl != nullptr) conn->tmpl->pc = nullptr;
    char text[sizeof conn->lossReason];
    const char* why = protocolErrorText(gidu, text, sizeof text);
    if (why != nullptr) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** cliRcv: %s\n", why);
      if (conn->lossReason[0] == '\0') std::snprintf(conn->lossReason, sizeof conn->lossReason, "%s", why);
    }
    // The call's first record, whatever the stack said before it.
    RDA_cliAddErrorFirst(&conn->errors, RDA_CLI_ROW_CONNECTION_LOST, 0, why, conn->tree);
    conn->abortSeen = 1;
  }
  queueOnEnvironment(env, gidu);
}

void associationConfirm(RDA_CliHDBC* conn, GIDU* gidu) {
  const AcseApdu* apdu = apduOf(gidu);
  if (apdu != nullptr && apdu->code == AC_APDU_AARE && apdu->aare.result == AC_RESULT_ACCEPTED) {
    conn->state = RDA_CLI_ST_ASSOCIATED;
    RDA_cliTxnReset(conn);
    if (conn->tmpl != nullptr) conn->tmpl->pc = gidu->pc;
    return;
  }
  uint32_t row = RDA_CLI_ROW_ASSOC_REFUSED;
  uint32_t native = 0;
  if (apdu != nullptr && apdu->code == AC_APDU_AARE &&
      (apdu->aare.resultSource == AC_SOURCE_USER || apdu->aare.resultSource == AC_SOURCE_PROVIDER)) {
    native = apdu->aare.diagnostic;
    if (native == 1) row = RDA_CLI_ROW_ASSOC_REFUSED_BY_USER;
  }
  RDA_cliAddError(&conn->errors, row, static_cast<int32_t>(native), kRefusedText, conn->tree);
  if (row == RDA_CLI_ROW_ASSOC_REFUSED)
    if (const char* name = acse_printUserError(native))
      RDA_cliAddError(&conn->errors, RDA_CLI_ROW_ASSOC_REFUSED, static_cast<int32_t>(native), name, conn->tree);
}

// Ends a connection's wait however the wait ends: a waited request whose
// answer has not come is no longer outstanding (a late answer answers
// nothing).
class WaitEnd {
 public:
  explicit WaitEnd(RDA_CliHDBC* conn) : conn_(conn) {}
  ~WaitEnd() {
    if (conn_ == nullptr) return;
    if (conn_->awaitedService != kRdaCliNoService && conn_->unanswered > 0) --conn_->unanswered;
    conn_->awaitedService = kRdaCliNoService;
    conn_->awaiting = 0;
  }
  WaitEnd(const WaitEnd&) = delete;
  WaitEnd& operator=(const WaitEnd&) = delete;

 private:
  RDA_CliHDBC* conn_;
};

// The calling thread's pass deadline of the stack's loop, for the life of
// the object: no pass of the wait runs past the wait's own end, and the
// receive entry can end the pass early (stopPass).
class PassDeadline {
 public:
  explicit PassDeadline(int64_t deadline) : p_(QvGetStpParams()), outer_(current_) {
    if (p_ == nullptr) return;
    saved_ = p_->passDeadline;
    p_->passDeadline = deadline > 0 ? deadline : 1;
    current_ = this;
  }
  ~PassDeadline() {
    if (p_ == nullptr) return;
    p_->passDeadline = saved_;
    current_ = outer_;
  }
  PassDeadline(const PassDeadline&) = delete;
  PassDeadline& operator=(const PassDeadline&) = delete;

  // The running pass of the calling thread reads nothing more from its
  // sockets (what it has read whole is still handled); nothing when no
  // wait of this engine runs the pass.
  static void stopPass() {
    if (current_ != nullptr) current_->p_->passDeadline = 1;
  }

 private:
  StpParams* p_;
  PassDeadline* outer_;
  int64_t saved_ = 0;
  static thread_local PassDeadline* current_;
};

thread_local PassDeadline* PassDeadline::current_ = nullptr;

// An association that failed once its wait's time had run out (the
// transport's connects used it up: every address dropped them, say) has
// timed out: the caller says so, and the refusal the stack made of it
// (records beyond the first `kept`: "Server is down ...") goes, as no
// server refused anything.
void noteConnectTimeOut(RDA_CliHDBC* conn, int64_t deadline, int32_t seconds, uint32_t kept) {
  if (conn == nullptr || (conn->state & RDA_CLI_ST_ASSOCIATED) != 0 || conn->timedOut != 0) return;
  if (QvMonoMicros() < deadline) return;
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliSendEvent(): no connection made within %d seconds\n", seconds);
  conn->timedOut = seconds > 0 ? seconds : 1;
  RDA_cliDropNewestErrors(&conn->errors, kept);
}

// The calling thread's transport connect deadline for the life of the
// object (none: 0): the request that makes the transport connect (the
// association's) makes its TCP connections no longer than the wait for its
// answer may last, going on to the next address of the server within that
// time. Other requests leave it alone.
class TransportConnectDeadline {
 public:
  explicit TransportConnectDeadline(int64_t deadline) : p_(deadline != 0 ? QvGetStpParams() : nullptr) {
    if (p_ == nullptr) return;
    saved_ = p_->connectDeadline;
    p_->connectDeadline = deadline;
  }
  ~TransportConnectDeadline() {
    if (p_ != nullptr) p_->connectDeadline = saved_;
  }
  TransportConnectDeadline(const TransportConnectDeadline&) = delete;
  TransportConnectDeadline& operator=(const TransportConnectDeadline&) = delete;

 private:
  StpParams* p_;
  int64_t saved_ = 0;
};

// The calling thread's data requests stay queued for the life of the
// object (when `on`): with `flush`, what is queued then leaves at its end,
// each connection's in one write; else it leaves with the connection's
// next request.
class HeldWrites {
 public:
  HeldWrites(bool on, bool flush) : p_(on ? QvGetStpParams() : nullptr), flush_(flush) {
    if (p_ != nullptr) ++p_->holdWrites;
  }
  ~HeldWrites() {
    if (p_ == nullptr) return;
    if (--p_->holdWrites == 0 && flush_) tp0tcp_flushQueued();
  }
  HeldWrites(const HeldWrites&) = delete;
  HeldWrites& operator=(const HeldWrites&) = delete;

 private:
  StpParams* p_;
  bool flush_;
};

// Messages of a connection that the drain before a request, and each wait
// for an answer, take in at most besides the answer: what arrives answers
// nothing else (a refused R-BeginTransaction's error at most, and what the
// stack makes of it), and a server that keeps sending more breaks the
// protocol.
constexpr int32_t kDrainBudget = 64;

// Sends `gidu` through the service user, as the calling thread's request
// of `conn` (NULL: of none): a refusal of the protocol's state check while
// it goes down refuses the request, and is no message of the server.
void sendRequest(RDA_CliHDBC* conn, GIDU* gidu) {
  const uint32_t outer = conn != nullptr ? conn->sending : 0;
  if (conn != nullptr) conn->sending = 1;
  rda_surSnd(gidu, gidu->event == AL_ACT_REQ ? cliRcv : nullptr);
  if (conn != nullptr) conn->sending = outer;
}

// The message budget of `conn` for the life of the object: how many of its
// messages besides the answer the wait (or the drain) takes in.
class DrainBudget {
 public:
  DrainBudget(RDA_CliHDBC* conn, int32_t budget) : conn_(conn) {
    if (conn_ == nullptr) return;
    outerOn_ = conn_->draining;
    outerLeft_ = conn_->drainLeft;
    conn_->draining = 1;
    conn_->drainLeft = budget;
  }
  ~DrainBudget() {
    if (conn_ == nullptr) return;
    conn_->draining = outerOn_;
    conn_->drainLeft = outerLeft_;
  }
  DrainBudget(const DrainBudget&) = delete;
  DrainBudget& operator=(const DrainBudget&) = delete;

 private:
  RDA_CliHDBC* conn_;
  uint32_t outerOn_ = 0;
  int32_t outerLeft_ = 0;
};

// The association cannot be trusted further: the first reason becomes the
// connection's first diagnostic (ahead of what the stack said of the
// messages that led to it), the pass reads no more, and the wait (or the
// request about to go) ends with an abort of the association.
void protocolError(RDA_CliHDBC* conn, const char* text) {
  if (conn->protocolError == 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** cliRcv: %s\n", text);
    RDA_cliAddErrorFirst(&conn->errors, RDA_CLI_ROW_CONNECTION_LOST, 0, text, conn->tree);
    conn->protocolError = 1;
    if (conn->lossReason[0] == '\0') std::snprintf(conn->lossReason, sizeof conn->lossReason, "%s", text);
  }
  PassDeadline::stopPass();
}

// A request of `conn` that does not go: the association ended before it
// could. Its failure is the loss the connection has recorded (told with
// this call if no call has told it yet); a connection that has none (ended
// by a time-out, or told already) gets the record of a lost association.
// No answer is missing: nothing was asked.
void notSent(RDA_CliHDBC* conn, GIDU* gidu, const char* why) {
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliSendEvent(): %s, request not sent\n", why);
  al_deleteGidu(gidu);
  conn->notSent = 1;
  if (RDA_cliLossRecord(&conn->errors) != nullptr) {
    RDA_cliCountAgain(&conn->errors);
    return;
  }
  char text[120];
  const char* more = nullptr;
  if (conn->timedOut > 0) {
    std::snprintf(text, sizeof text, "the server did not answer within %d seconds, and the connection was ended",
                  static_cast<int>(conn->timedOut));
    more = text;
  }
  RDA_cliAddErrorFirst(&conn->errors, RDA_CLI_ROW_CONNECTION_LOST, 0, more, conn->tree);
}

// One pass of the stack's loop that waits for nothing, before a request of
// `conn` goes: the input already received is taken in while no request is
// outstanding, so none of it can pass for the answer. The pass reads no
// longer than to `deadline` (the request's own), and a connection that
// brings more than kDrainBudget messages is ended as a protocol error: a
// server that keeps sending holds no call and fills no memory.
void drainInput(RDA_CliHDBC* conn, int64_t deadline) {
  StpParams* p = QvGetStpParams();
  if (p == nullptr) return;
  PassDeadline passDeadline(deadline);
  const DrainBudget budget(conn, kDrainBudget);
  const int32_t wait = p->pollWait;
  p->pollWait = 0;
  (void)gAiPump();
  p->pollWait = wait;
}

constexpr int64_t kMicros = 1000000;

// Waits for the answer of the R-Commit the connection sent without a wait
// (it is usually in already): its transaction ends before another request
// goes. False when no answer came by `deadline` (the association is then
// aborted, as after any wait that times out); an abort or a protocol error
// meanwhile is left for the caller's checks.
bool awaitLaterCommit(RDA_CliHDBC* conn, int64_t deadline, int32_t seconds) {
  PassDeadline passDeadline(deadline);
  // The wait takes in the answer and a bounded number of other messages,
  // as every wait does.
  const DrainBudget budget(conn, kDrainBudget + 1);
  const bool outer = RDA_cliTxnAwaited(conn);
  RDA_cliTxnAwaiting(conn, true);
  struct Restore {
    RDA_CliHDBC* conn;
    bool outer;
    ~Restore() { RDA_cliTxnAwaiting(conn, outer); }
  } restore{conn, outer};
  int32_t failedPasses = 0;
  while (RDA_cliTxnCommitInFlight(conn) && conn->abortSeen == 0 && conn->protocolError == 0) {
    if (QvMonoMicros() >= deadline) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc,
               "*** RDA_cliSendEvent(): no answer to the commit within %d seconds, the association is aborted\n",
               seconds);
      conn->timedOut = seconds > 0 ? seconds : 1;
      if (conn->tmpl != nullptr && conn->tmpl->pc != nullptr) abortConnection(conn);
      return false;
    }
    failedPasses = gAiPump() < 0 ? failedPasses + 1 : 0;
    if (failedPasses >= kFailedPassesEnd) break;
  }
  return true;
}

// The stack's block of the association that `conn` asked for and the
// server has not confirmed: the user's association whose reference is the
// connection; NULL when there is none.
void* pendingAssociation(const RDA_CliHDBC* conn) {
  const auto* ucb = static_cast<const UCB*>(conn->tmpl->pe);
  if (ucb == nullptr || AL_surUcbLive(ucb) == 0) return nullptr;
  return AL_surFindACB(
      ucb, [](const ACB* a, const void* c) { return a->userAssocRef == c && a->deleteFlag == 0; }, conn);
}

// The service number (0-12) of an RDA request or confirm, from its event.
constexpr uint32_t serviceOf(uint32_t event) { return al_serviceOf(event) % kRdaServiceCount; }

// The arguments of an R-ExecuteDBL request: present (mask bit 4), in the
// single-row form, whose repetition count is the rows an answer may bring.
constexpr uint32_t kArgsPresent = 1u << 4;
constexpr uint32_t kSingleRowArgs = 0x4004;

// The operation id every RDA IDU member begins with.
int32_t opIdOf(const GIDU* gidu) { return static_cast<const RDAXOPENIdu*>(gidu->idu)->init_RI.opId; }

// What the R-ExecuteDBL request `gidu` of `stmt` asks for: by its text,
// and the rows its answer may bring, which the repetition count of its
// arguments says (none said: no limit).
RdaCliAsk askOf(const GIDU* gidu, const RDA_CliHSTMT* stmt) {
  const RDAExecDBL_Req& req = static_cast<const RDAXOPENIdu*>(gidu->idu)->execDBL_RI.req;
  RdaCliAsk ask = rda_cliAskOf(req.stmt.text.octets, req.stmt.text.length, stmt->sqlReading.returns);
  if ((req.mask & kArgsPresent) != 0 && req.args.code == kSingleRowArgs && (req.args.single.mask & 1u) != 0 &&
      req.args.single.count > 0)
    ask.rowLimit = static_cast<uint32_t>(req.args.single.count);
  ask.rowValues = RDA_cliRowValues(stmt);
  return ask;
}

// How a received RDA confirm stands to the connection's outstanding
// requests.
enum class Fit {
  Answer,    // the answer of one (or the error of an R-BeginTransaction)
  Unasked,   // no request is outstanding: each has had its answer
  OtherOne,  // the waited request is outstanding, and it names another
  Later,     // the answer of the R-Commit sent without a wait
};

// What the waited R-ExecuteDBL request of `conn` asks for, for the life of
// the object: its answer must fit it (a late answer of the statement's
// earlier request would otherwise pass for it). The rows it may bring bound
// the decode of what this thread receives meanwhile: a result's rows are
// read up to the first one past them, and the rest of a longer answer is
// passed over unread, so that an answer of a million rows costs the decode
// of a block before it is refused (rdaConfirmOf). The values of each row
// are bounded in the same way by the statement's columns, where the answer
// brings no description of its own.
class AskedFor {
 public:
  AskedFor(RDA_CliHDBC* conn, const RdaCliAsk& ask)
      : conn_(conn), outerBound_(ct_setListBound(ask.rowLimit)), outerValues_(ct_setRowValueBound(ask.rowValues)) {
    if (conn_ == nullptr) return;
    outer_ = conn_->awaitedAsk;
    conn_->awaitedAsk = ask;
  }
  ~AskedFor() {
    ct_setListBound(outerBound_);
    ct_setRowValueBound(outerValues_);
    if (conn_ != nullptr) conn_->awaitedAsk = outer_;
  }
  AskedFor(const AskedFor&) = delete;
  AskedFor& operator=(const AskedFor&) = delete;

 private:
  RDA_CliHDBC* conn_;
  RdaCliAsk outer_;
  uint32_t outerBound_;
  uint32_t outerValues_;
};

// R-BeginTransaction: sent without a wait, answered only by its error.
constexpr uint32_t kBeginService = serviceOf(RDA_BGNTRANS_REQ);
constexpr uint32_t kCommitService = serviceOf(RDA_COMMIT_REQ);

void ecnfInto(RDA_CliHDBC* conn, RDA_CliErrorList* list, XmTree* tree, GIDU* gidu, bool late);

// Each request has one answer. A confirm that comes when every request has
// had its answer cannot be told from the answer to the connection's next
// request, and makes the answer before it doubtful too (a statement's
// requests share its operation id).
Fit fitOf(const RDA_CliHDBC* conn, const GIDU* gidu) {
  if (gidu->idu == nullptr) return Fit::Answer;
  const uint32_t service = serviceOf(gidu->event);
  if (service == kBeginService) return Fit::Answer;
  // The R-Commit sent without a wait is outstanding too, but answers only
  // itself.
  const bool inFlight = RDA_cliTxnCommitInFlight(conn);
  if (inFlight && service == kCommitService && RDA_cliTxnIsCommitAnswer(conn, opIdOf(gidu))) return Fit::Later;
  if (conn->unanswered == (inFlight ? 1u : 0u)) return Fit::Unasked;
  if (conn->awaiting == 0 || conn->answered != 0 || conn->awaitedService == kRdaCliNoService) return Fit::Answer;
  return service == conn->awaitedService && opIdOf(gidu) == conn->awaitedOpId ? Fit::Answer : Fit::OtherOne;
}

// The tag code of the answer to a request of service `service`.
constexpr uint32_t answerTag(uint32_t service) { return service == 0 ? RDA_INIT_RC : RDA_INIT_RC + 1 + 2 * service; }
static_assert(answerTag(kCommitService) == RDA_COMMIT_RC && answerTag(serviceOf(RDA_EXECDBL_REQ)) == RDA_EXECDBL_RC &&
              answerTag(serviceOf(RDA_OPEN_REQ)) == RDA_OPEN_RC);

// The message of the server that the state check has just refused is known
// to answer no request of `conn` still outstanding: neither the waited one
// nor the R-Commit sent without a wait, and no other is outstanding (a
// request sent without a wait, which is not known by name).
bool refusedStray(const RDA_CliHDBC* conn) {
  const RdaRefused r = rda_aseLastRefused();
  const bool waited = conn->awaiting != 0 && conn->answered == 0 && conn->awaitedService != kRdaCliNoService;
  const bool inFlight = RDA_cliTxnCommitInFlight(conn);
  if (conn->unanswered > (waited ? 1u : 0u) + (inFlight ? 1u : 0u)) return false;
  if (waited && r.tag == answerTag(conn->awaitedService) && r.opId == conn->awaitedOpId) return false;
  return !(inFlight && r.tag == RDA_COMMIT_RC && RDA_cliTxnIsCommitAnswer(conn, r.opId));
}

// ---------------------------------------------------------------------------
// Requests that went with a refused R-BeginTransaction

void addMoot(RDA_CliHDBC* conn, uint32_t service, int32_t opId) {
  if (conn->mootCount == RDA_CliHDBC::kMootMax) {
    for (uint32_t i = 1; i < conn->mootCount; ++i) conn->moot[i - 1] = conn->moot[i];
    --conn->mootCount;
  }
  conn->moot[conn->mootCount++] = {service, opId};
}

// Takes the entry of the request of service `service` with `opId` off the
// list: false when none is there.
bool takeMoot(RDA_CliHDBC* conn, uint32_t service, int32_t opId) {
  for (uint32_t i = 0; i < conn->mootCount; ++i) {
    if (conn->moot[i].service != service || conn->moot[i].opId != opId) continue;
    for (uint32_t j = i + 1; j < conn->mootCount; ++j) conn->moot[j - 1] = conn->moot[j];
    --conn->mootCount;
    return true;
  }
  return false;
}

// The server refused the R-BeginTransaction of the requests outstanding:
// they went with it, in the same write (a begin leaves with the request it
// is owed to, and the answers of the requests before it came before its
// refusal). None of them is outstanding any more: the waited one's wait
// ends with the refusal, the R-Commit in flight commits nothing, and what
// the server may still answer them is no one's.
void beginRefused(RDA_CliHDBC* conn, GIDU* refusal) {
  ++conn->txn.beginsRefused;
  if (conn->awaiting != 0 && conn->answered == 0 && conn->awaitedService != kRdaCliNoService)
    addMoot(conn, conn->awaitedService, conn->awaitedOpId);
  const bool awaited = RDA_cliTxnAwaited(conn);
  if (const int32_t commit = RDA_cliTxnCommitMoot(conn); commit != 0) {
    addMoot(conn, kCommitService, commit);
    if (conn->unanswered > 0) --conn->unanswered;
    // A wait for that answer alone ends here.
    if (awaited) PassDeadline::stopPass();
  }
  // The connect that sets the connection up fails with the refusal.
  if (conn->loggingIn != 0 && conn->loginRefusal.count == 0)
    ecnfInto(conn, &conn->loginRefusal, conn->tree, refusal, true);
}

// A confirm of a request that went with a refused R-BeginTransaction: taken
// off the list and into nothing (true). Any other confirm answers a later
// request, after which nothing of theirs comes: the list ends. The answer
// of the request waited for is its own, whatever the list says (a
// statement's requests share its operation id, and a server may have
// answered nothing of the refused transaction).
bool mootConfirm(RDA_CliHDBC* conn, const GIDU* gidu) {
  if (conn->mootCount == 0 || gidu->idu == nullptr) return false;
  const uint32_t service = serviceOf(gidu->event);
  const int32_t opId = opIdOf(gidu);
  const bool waited = conn->awaiting != 0 && conn->answered == 0 && conn->awaitedService == service &&
                      conn->awaitedOpId == opId;
  if (!waited && takeMoot(conn, service, opId)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc,
             "*** cliRcv: the answer to operation %d of service %u, sent with a refused R-BeginTransaction, is "
             "no one's\n",
             static_cast<int>(opId), service);
    return true;
  }
  conn->mootCount = 0;
  return false;
}

// The state an invalid-sequence error names when the server has no
// transaction open.
constexpr int32_t kNoTransactionState = 4;

// The server answered operation `opId` as one that has no transaction open
// (an invalid-sequence error naming that state) while the connection's
// transaction is begun at the server, its R-BeginTransaction not refused
// (open, or ending with the R-Commit in flight that went in the same write
// as its statement, the road of a query or write where the driver
// commits): the server has lost or never took it, and every later request
// of it would meet the same answer. A protocol error (true): the
// association ends, and its calls say so.
bool transactionLostAtServer(RDA_CliHDBC* conn, int32_t opId, int32_t sequenceState) {
  if (sequenceState != kNoTransactionState || !(RDA_cliTxnBegunAtServer(conn) || RDA_cliTxnCommitInFlight(conn)))
    return false;
  char text[200];
  std::snprintf(text, sizeof text,
                "Protocol error: the server has no transaction open, where one was begun (its answer to operation %d: "
                "%s)",
                static_cast<int>(opId), rda_cliInvSeqText(static_cast<uint32_t>(sequenceState)));
  protocolError(conn, text);
  return true;
}

// The invalid-sequence state an error confirm names; 0 for any other.
int32_t sequenceStateOf(const GIDU* gidu) {
  const RDAErr* err = gidu->idu != nullptr ? rda_rcError(gidu->idu, RdaFamily::Xopen) : nullptr;
  if (err == nullptr || rda_genErrOfValue(err->code) != RDA_GENERR_INV_SEQUENCE || (err->invSequence.mask & 1u) == 0)
    return 0;
  return err->invSequence.value;
}

// The RDA confirm `gidu` of `conn`: handled when it answers the outstanding
// request, else never read into the connection or its statements. True
// for the answer of the R-Commit sent without a wait, which no wait waits
// for, and for an answer no one is owed.
bool rdaConfirmOf(RDA_CliHDBC* conn, GIDU* gidu) {
  if (conn->protocolError != 0) return false;
  if (mootConfirm(conn, gidu)) return true;
  char text[200];
  const Fit fit = fitOf(conn, gidu);
  if ((fit == Fit::Answer || fit == Fit::Later) && gidu->idu != nullptr &&
      transactionLostAtServer(conn, opIdOf(gidu), sequenceStateOf(gidu)))
    return false;
  switch (fit) {
    case Fit::Later:
      if (conn->unanswered > 0) --conn->unanswered;
      // A wait for this answer alone ends here (a drain reads on).
      if (RDA_cliTxnCommitAnswered(conn, gidu)) PassDeadline::stopPass();
      return true;
    case Fit::Answer: {
      uint32_t slot = 0;
      void* member = nullptr;
      const bool known = rda_cliConfirmSlot(gidu, &slot, &member) && slot < kRdaConfirmSlots;
      const RDAExecDBL_RC* rc =
          known && rdaConfirm[slot] == procExecDBLCnf ? static_cast<const RDAExecDBL_RC*>(member) : nullptr;
      if (rc != nullptr && conn->awaiting != 0 && conn->answered == 0 && conn->awaitedService != kRdaCliNoService &&
          opIdOf(gidu) == conn->awaitedOpId) {
        // Of the statement's operation, but not of the kind its request
        // asks for: not this request's answer.
        const char* why = conn->awaitedAsk.asked != RdaCliAsked::Any
                              ? rda_cliAnswerMisfit(conn->awaitedAsk, rc->result)
                              : nullptr;
        if (why != nullptr) {
          std::snprintf(text, sizeof text,
                        "Protocol error: the server's answer to operation %d does not fit its request (%s)",
                        static_cast<int>(conn->awaitedOpId), why);
          protocolError(conn, text);
          return false;
        }
      }
      // More rows than the waited request asked for: refused before any is
      // kept (a server that sends without bound would fill the memory). The
      // decode read no row past the first beyond them (AskedFor), so any
      // result taken during the wait is held to them: one the decode cut is
      // never read as if it were whole.
      if (rc != nullptr && rda_cliRowsBeyondAsked(conn->awaitedAsk, rc->result)) {
        std::snprintf(text, sizeof text,
                      "Protocol error: the server's answer to operation %d brings more rows than the %u asked for",
                      static_cast<int>(opIdOf(gidu)), static_cast<unsigned>(conn->awaitedAsk.rowLimit));
        protocolError(conn, text);
        return false;
      }
      if (gidu->idu != nullptr && conn->unanswered > 0 && serviceOf(gidu->event) != kBeginService) {
        --conn->unanswered;
        // The waited request has its answer (a late one is no longer due).
        if (conn->awaiting != 0 && conn->answered == 0) conn->awaitedService = kRdaCliNoService;
      }
      if (known && rdaConfirm[slot] != nullptr) rdaConfirm[slot](conn, member, gidu);
      if (gidu->idu != nullptr && serviceOf(gidu->event) == kBeginService) beginRefused(conn, gidu);
      return false;
    }
    case Fit::Unasked:
      // What comes after the association has ended is no one's concern.
      if ((conn->state & RDA_CLI_ST_ASSOCIATED) == 0) {
        TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** cliRcv: a confirm after the end of the association, ignored\n");
        return false;
      }
      std::snprintf(text, sizeof text,
                    "Protocol error: the server answered operation %d of service %u, which had no request outstanding",
                    static_cast<int>(opIdOf(gidu)), serviceOf(gidu->event));
      break;
    case Fit::OtherOne:
      // Taken as the answer it would close the request it does not answer
      // (a connect would succeed on it).
      std::snprintf(text, sizeof text,
                    "Protocol error: the server answered operation %d of service %u while operation %d of service %u "
                    "was outstanding",
                    static_cast<int>(opIdOf(gidu)), serviceOf(gidu->event), static_cast<int>(conn->awaitedOpId),
                    conn->awaitedService);
      break;
  }
  protocolError(conn, text);
  return false;
}

// The response time-out of the calling thread's client configuration, else
// of the configuration file; seconds.
int32_t responseTimeOut() {
  const RdaCliConfInfo* conf = QvGetRdaCliConfInfo();
  const uint32_t seconds =
      conf != nullptr ? conf->rspTimeOut
                      : static_cast<uint32_t>(qv_getInfo(QV_INFO_RESPONSE_TIME_OUT, 0, nullptr, 0, rda_cliTMHandle));
  return seconds > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(seconds);
}

}  // namespace

const std::array<const char*, kRdaCliInvSeqStates> RDA_cliInvSeqMsg = {
    "RDA dialogue not active", "RDA dialogue initializing", "RDA dialogue already active",
    "RDA transaction not open", "RDA transaction open",      "RDA transaction terminating",
    "RDA dialogue terminating",
};

const char* rda_cliInvSeqText(uint32_t state) {
  return state >= 1 && state <= kRdaCliInvSeqStates ? RDA_cliInvSeqMsg[state - 1] : nullptr;
}

const std::array<RdaConfirmFn, kRdaConfirmSlots> rdaConfirm = {
    procInitCnf,      procEcnf,      nullptr,         procTermCnf,    procEcnf, nullptr,  procBgnTransEcnf,
    procCommitCnf,    procEcnf,      procRollbackCnf, procEcnf,        procEcnf, nullptr,  procEcnf,
    nullptr,          procOpenCnf,   procEcnf,        procCloseCnf,   procEcnf, procExecDBLCnf,
    procEcnf,         nullptr,       nullptr,         nullptr,        nullptr,  nullptr,  nullptr,
};

const std::array<uint32_t, kRdaCliErrorMap> cliError = {
    0,  30, 31, 32, 33, 0,  34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45,
    46, 47, 48, 0,  49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 0,  59, 60,
};

uint32_t rda_cliErrorRow(uint32_t number) {
  if (number >= 1 && number <= 24) return cliError[number];
  if (number >= 100 && number <= 109) return cliError[number - 75];
  return RDA_CLI_ROW_STACK_ERROR;
}

bool rda_cliConfirmSlot(GIDU* gidu, uint32_t* slot, void** member) {
  if (gidu == nullptr || gidu->idu == nullptr) return false;
  RdaRcFields f{};
  if (!rda_rcFields(gidu->idu, RdaFamily::Xopen, &f)) return false;
  const uint32_t tag = rda_getRdaEventTag(gidu->event) - 0x4000;
  // The R-BeginTransaction error has no outcome word: its slot is its tag.
  *slot = f.outcome == nullptr || *f.outcome != kResultOutcome ? tag : tag - 1;
  *member = &static_cast<RDAXOPENIdu*>(gidu->idu)->init_RC;
  return true;
}

void RDA_cliProtocolError(RDA_CliHDBC* conn, const char* text) {
  if (conn != nullptr && text != nullptr) protocolError(conn, text);
}

void RDA_cliPurgeEventQueue(GIDU* queue) {
  while (GIDU* g = al_queueTake(queue)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "RDA_cliPurgeEventQueue() Removing GIDU(idu_type=%d, event_type=%d) from Queue\n",
             static_cast<int>(g->iduType), static_cast<int>(g->event));
    al_deleteGidu(g);
  }
}

void procEcnf(RDA_CliHDBC* conn, void* member, GIDU* gidu) {
  RDA_CliErrorList* list = &conn->errors;
  XmTree* tree = conn->tree;
  if ((gidu->event & (AL_EV_CODE_MASK | AL_EV_PRIMITIVE)) == RDA_EXECDBL_ECNF) {
    const auto* rc = static_cast<const RDAExecDBL_RC*>(member);
    RDA_CliHSTMT* stmt = RDA_cliGetStmtHndl(conn, static_cast<uint32_t>(rc->opId));
    if (stmt == nullptr) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** procEcnf: can't find statement handle, opID %d\n",
               static_cast<int>(rc->opId));
      return;
    }
    list = &stmt->errors;
    tree = stmt->tree;
    conn = stmt->conn;
  }
  ecnfInto(conn, list, tree, gidu, false);
}

void RDA_cliEcnfInto(RDA_CliHDBC* conn, RDA_CliErrorList* list, XmTree* tree, GIDU* gidu) {
  ecnfInto(conn, list, tree, gidu, true);
}

namespace {

// The diagnostic of an RDA error confirm into `list`; `late`: the error of
// a request no call waits for, which leaves the connection's state as it is.
void ecnfInto(RDA_CliHDBC* conn, RDA_CliErrorList* list, XmTree* tree, GIDU* gidu, bool late) {
  const uint32_t n = rda_getSQLErr(gidu);
  if (n == 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** procEcnf: can't get value for RDA error\n");
    return;
  }
  const uint32_t row = rda_cliErrorRow(n);
  if (row == RDA_CLI_ROW_STACK_ERROR) {
    // A number the map has no row for: a general error of the server's,
    // under a state an application knows (HY000 to ODBC 3 applications).
    char unknown[96];
    std::snprintf(unknown, sizeof unknown, "General error - RDA error %u of the server's, which has no state of its own",
                  static_cast<unsigned>(n));
    RDA_cliAddSQLState(list, "S1000", static_cast<int32_t>(n), unknown, tree);
    return;
  }
  const RDAErr* err = rda_rcError(gidu->idu, RdaFamily::Xopen);
  char text[256];
  const char* t = nullptr;
  switch (n) {
    case RDA_GENERR_DATA_RSRC_NOT_AVAIL:
    case RDA_GENERR_OP_ABORTED:
      if (err != nullptr && (err->diag.mask & 2u) != 0) t = err->diag.text;
      break;
    case RDA_GENERR_DATA_RSRC_OPEN:
      if (err != nullptr) {
        std::snprintf(text, sizeof text, "data resource %d is already opened", static_cast<int>(err->alreadyOpen.handle));
        t = text;
      }
      break;
    case 11: {
      const char* name = conn->server != nullptr && conn->server->rsrcName != nullptr ? conn->server->rsrcName : "";
      std::snprintf(text, sizeof text, "Database Name:%s is not valid on Server.", name);
      t = text;
      break;
    }
    case RDA_GENERR_INV_SEQUENCE:
      if (err != nullptr && (err->invSequence.mask & 1u) != 0)
        t = rda_cliInvSeqText(static_cast<uint32_t>(err->invSequence.value));
      break;
    case 23:
      if (!late) {
        conn->state |= RDA_CLI_ST_ROLLED_BACK;
        RDA_cliTxnRolledBack(conn);
        RDA_cliTxnRolledBackByServer(conn);
      }
      break;
    default:
      break;
  }
  RDA_cliAddErrorUtf8(list, row, 0, t, tree);
}

}  // namespace

void cliRcv(GIDU* gidu) {
  if (gidu == nullptr) return;
  AL_TRACE_GIDU(rda_cliTMHandle, 128, kSrc, "cliRcv", gidu, 1);
  auto* env = RDA_cliBlock(static_cast<RDA_CliHENV*>(gidu->ue), RDA_CLI_TAG_HENV);
  if (env == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** cliRcv: invalid environment handle\n");
    al_deleteGidu(gidu);
    return;
  }
  RDA_CliHDBC* conn = connectionOf(gidu);
  if (conn != nullptr && conn->draining != 0 && --conn->drainLeft < 0 && (conn->state & RDA_CLI_ST_ASSOCIATED) != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "Protocol error: the server sent more than %d messages that answer no request",
                  static_cast<int>(kDrainBudget));
    protocolError(conn, text);
  }

  if (!al_isPrimitive(gidu->event)) {
    switch (gidu->event) {
      case AL_ACT_CNF:
        if (gidu->errNo == 0) {
          env->flags |= RDA_CLI_ENV_ACTIVATED;
          env->tmpl.pe = gidu->pe;
        } else {
          stackError(&env->errors, gidu->errNo, env->tree);
        }
        break;
      case AL_DEACT_CNF:
        if (gidu->errNo == 0) {
          env->flags &= ~RDA_CLI_ENV_ACTIVATED;
          env->tmpl.pe = nullptr;
        } else {
          stackError(&env->errors, gidu->errNo, env->tree);
        }
        break;
      case AL_QABORT:
        connectionLost(env, conn, gidu);
        return;
      case AL_LOCERR_IND:
        // The state check's refusal of the answer to a request that went
        // with a refused R-BeginTransaction (the out-of-sequence error a
        // server gives it): no one's.
        if (conn != nullptr && conn->sending == 0 && gidu->errNo == RDA_ASE_ERR_BLANK_CELL && conn->mootCount > 0) {
          const RdaRefused r = rda_aseLastRefused();
          bool moot = false;
          for (uint32_t i = 0; i < conn->mootCount && !moot; ++i)
            if (answerTag(conn->moot[i].service) == r.tag && conn->moot[i].opId == r.opId)
              moot = takeMoot(conn, conn->moot[i].service, r.opId);
          if (moot) {
            TM_TRACE(rda_cliTMHandle, 8, kSrc,
                     "*** cliRcv: the refused answer to operation %d, sent with a refused R-BeginTransaction, is "
                     "no one's\n",
                     static_cast<int>(r.opId));
            al_deleteGidu(gidu);
            return;
          }
        }
        // A local error of a connection that has no request outstanding,
        // whose wait has its outcome already, or whose association ends as
        // a protocol error, is the stack's refusal of something received
        // that answers nothing (a second answer, say): it belongs to no
        // call. So is the state check's refusal of a message of the server
        // that is no answer of a request outstanding (a copy of an earlier
        // answer, say), whenever it comes: a wait goes on for its own
        // answer, and a server that keeps sending such messages meets the
        // limit of messages that answer nothing.
        if (conn != nullptr && (conn->protocolError != 0 || (conn->awaiting != 0 && conn->answered != 0) ||
                                (conn->unanswered == 0 && conn->awaiting == 0) ||
                                (conn->sending == 0 && gidu->errNo == RDA_ASE_ERR_BLANK_CELL && refusedStray(conn)))) {
          char name[kRdaErrorNameSize] = "";
          TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** cliRcv: local error %s answers no request, ignored\n",
                   rda_printError(gidu->errNo, name));
          al_deleteGidu(gidu);
          return;
        }
        // The state check refused a message of the server's that answers a
        // request outstanding (its answer, or the commit's in flight): the
        // server broke the protocol, which ends the association. The
        // stack's own code names nothing an application can act on.
        if (conn != nullptr && conn->sending == 0 && gidu->errNo == RDA_ASE_ERR_BLANK_CELL &&
            (conn->state & RDA_CLI_ST_ASSOCIATED) != 0) {
          const RdaRefused r = rda_aseLastRefused();
          if (!transactionLostAtServer(conn, r.opId, r.sequenceState)) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "Protocol error: the server's answer to operation %d does not fit the state of the dialogue",
                          static_cast<int>(r.opId));
            protocolError(conn, text);
          }
          al_deleteGidu(gidu);
          return;
        }
        if (gidu->errNo != 0 && conn != nullptr && (conn->state & RDA_CLI_ST_ASSOCIATED) != 0) {
          // The stack refused a request of the connection as it went (its
          // state check found it out of sequence) or failed on its way:
          // what the client holds of the dialogue and what the protocol
          // holds differ, and no later request can be trusted to fit. The
          // request was not sent; the association ends, and with it the
          // server's open transaction (nothing of it is stored). The
          // stack's own code is no state an application can act on: the
          // call says this under 08S01.
          char name[kRdaErrorNameSize] = "";
          char text[240];
          std::snprintf(text, sizeof text,
                        "Protocol error: the driver's protocol stack refused a request of the connection (%s): it was "
                        "not sent, and the association is ended, so that nothing of its open transaction is stored",
                        rda_printError(gidu->errNo, name));
          protocolError(conn, text);
        } else if (gidu->errNo != 0) {
          if (conn != nullptr) stackError(&conn->errors, gidu->errNo, conn->tree);
          else stackError(&env->errors, gidu->errNo, env->tree);
        }
        break;
      default:
        break;
    }
  } else if (conn == nullptr) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** cliRcv: invalid connection handle\n");
  } else if (gidu->iduType == AL_IDU_RDA) {
    if (rdaConfirmOf(conn, gidu)) {
      // Taken in: no wait ends on it.
      al_deleteGidu(gidu);
      return;
    }
  } else if (gidu->iduType == AL_IDU_ACSE) {
    const AcseApdu* apdu = apduOf(gidu);
    switch (gidu->event) {
      case AL_A_ASSOC_CNF:
        associationConfirm(conn, gidu);
        break;
      case AL_A_RELEASE_CNF:
        if (apdu != nullptr && apdu->code == AC_APDU_RLRE && apdu->rlre.releaseResult == 0) {
          conn->state = 0;
          RDA_cliTxnReset(conn);
          if (conn->tmpl != nullptr) conn->tmpl->pc = nullptr;
        } else {
          RDA_cliAddError(&conn->errors, RDA_CLI_ROW_RELEASE_REFUSED, 0, nullptr, conn->tree);
        }
        break;
      case AL_A_ABORT_IND:
      case AL_A_PABORT_IND:
        connectionLost(env, conn, gidu);
        return;
      default:
        break;
    }
  }

  if (conn != nullptr && conn->tmpl != nullptr) {
    TM_TRACE(rda_cliTMHandle, 64, kSrc, "cliRcv(): Connection event queue is used\n");
    if (conn->awaiting != 0 && conn->answered == 0) {
      // The wait has what it waits for: the pass reads no more, and what
      // comes next is the next call's to drain.
      conn->answered = 1;
      PassDeadline::stopPass();
    }
    replaceQueued(conn->tmpl, gidu);
  } else {
    queueOnEnvironment(env, gidu);
  }
}

void RDA_cliSendEvent(GIDU* gidu, int32_t mode) {
  if (gidu == nullptr) return;
  // What the wait needs is read now: the GIDU belongs to the stack once sent.
  RDA_CliHENV* env = RDA_cliBlock(static_cast<RDA_CliHENV*>(gidu->ue), RDA_CLI_TAG_HENV);
  RDA_CliHDBC* conn = connectionOf(gidu);
  GIDU* queue = nullptr;
  if (conn != nullptr) {
    conn->abortSeen = 0;
    conn->notSent = 0;
  }
  // An RDA request needs the association: once it has ended (lost, or
  // ended by the client), nothing goes, and the stack is not asked to
  // refuse it (its refusal would name the stack's internals).
  if (conn != nullptr && gidu->iduType == AL_IDU_RDA && al_isPrimitive(gidu->event) &&
      (conn->state & RDA_CLI_ST_ASSOCIATED) == 0) {
    notSent(conn, gidu, "the association has ended");
    return;
  }
  // An RDA request that has an answer of its own; the waited one's answer
  // must name it.
  const bool answeredRequest = gidu->iduType == AL_IDU_RDA && gidu->idu != nullptr && al_isPrimitive(gidu->event) &&
                               serviceOf(gidu->event) != kBeginService;
  const uint32_t waitedService = answeredRequest ? serviceOf(gidu->event) : kRdaCliNoService;
  const int32_t waitedOpId = answeredRequest ? opIdOf(gidu) : 0;
  // The statement that waits: an R-ExecuteDBL names it by its operation id.
  const bool waits = mode == RDA_CLI_SEND_WAIT || mode == RDA_CLI_SEND_WAIT_COMMIT || mode == RDA_CLI_SEND_WAIT_AND_COMMIT;
  // The association's request makes the transport connect.
  const bool associating = gidu->iduType == AL_IDU_ACSE && gidu->event == AL_A_ASSOC_REQ;
  const uint32_t keptErrors = conn != nullptr ? conn->errors.count : 0;
  RDA_CliHSTMT* waiter = waits && conn != nullptr && waitedService == serviceOf(RDA_EXECDBL_REQ)
                             ? RDA_cliGetStmtHndl(conn, static_cast<uint32_t>(waitedOpId))
                             : nullptr;
  // What the statement's R-ExecuteDBL asks for, from its text.
  const RdaCliAsk ask = waiter != nullptr ? askOf(gidu, waiter) : RdaCliAsk{};
  // The wait's limit: the response time-out; when it ends first, the
  // statement's query time-out where the client applies it (the server does
  // not), or the connection time-out for a request of the connection's own
  // (not a statement's, not the login's); what is left of a connect's login
  // time-out when that ends first.
  const int64_t start = QvMonoMicros();
  int32_t seconds = responseTimeOut();
  int64_t deadline = start + static_cast<int64_t>(seconds) * kMicros;
  RDA_CliErrorList* limitErrors = nullptr;  // where a time-out of the shorter limit is said
  XmTree* limitTree = nullptr;
  const char* limitName = nullptr;
  bool queryLimit = false;
  if (waiter != nullptr && waiter->queryTimeOut > 0 && conn->queryTimeoutSupport == 0 &&
      static_cast<int64_t>(waiter->queryTimeOut) < static_cast<int64_t>(seconds)) {
    seconds = static_cast<int32_t>(waiter->queryTimeOut);
    queryLimit = true;
    limitErrors = &waiter->errors;
    limitTree = waiter->tree;
    limitName = "the statement's query time-out";
  } else if (waits && conn != nullptr && conn->connTimeOut > 0 && conn->loggingIn == 0 &&
             waitedService != serviceOf(RDA_EXECDBL_REQ) &&
             static_cast<int64_t>(conn->connTimeOut) < static_cast<int64_t>(seconds)) {
    seconds = static_cast<int32_t>(conn->connTimeOut);
    limitErrors = &conn->errors;
    limitTree = conn->tree;
    limitName = "the connection time-out";
  }
  if (limitErrors != nullptr) deadline = start + static_cast<int64_t>(seconds) * kMicros;
  if (conn != nullptr && conn->connectDeadline != 0 && conn->connectDeadline < deadline) {
    deadline = conn->connectDeadline;
    seconds = conn->connectSeconds;
    queryLimit = false;
    limitErrors = nullptr;
  }
  // A commit's answer is awaited by the response time-out, not by the
  // statement's query time-out.
  const int32_t commitSeconds = queryLimit ? responseTimeOut() : seconds;
  const int64_t commitDeadline = queryLimit ? start + static_cast<int64_t>(commitSeconds) * kMicros : deadline;
  if (waits) {
    // What has already arrived is taken in first, while no request is
    // outstanding: it answers none of this one. A protocol error belongs to
    // the association it ended. An R-Commit still in flight is answered
    // first: no request goes while it ends its transaction.
    if (conn != nullptr && (conn->state & RDA_CLI_ST_ASSOCIATED) != 0) {
      drainInput(conn, deadline);
      if (RDA_cliTxnCommitInFlight(conn) && !awaitLaterCommit(conn, commitDeadline, commitSeconds)) {
        al_deleteGidu(gidu);
        return;
      }
    } else if (conn != nullptr) {
      conn->protocolError = 0;
      conn->unanswered = 0;
    }
    if (conn != nullptr && conn->abortSeen != 0) {
      // The association ended before the request could go: the caller
      // finds the abort's diagnostic.
      notSent(conn, gidu, "the association was aborted");
      return;
    }
    if (conn != nullptr && conn->protocolError != 0) {
      // The server broke the protocol before the request went (also after
      // the answer of the call before, which was then complete): the
      // request is not sent, and the caller finds the protocol error.
      abortConnection(conn);
      notSent(conn, gidu, "protocol error, the association is aborted");
      return;
    }
    if (conn != nullptr && conn->tmpl != nullptr) {
      TM_TRACE(rda_cliTMHandle, 64, kSrc, "RDA_cliSendEvent(): Connection event queue is used\n");
      queue = conn->tmpl;
    } else if (env != nullptr) {
      TM_TRACE(rda_cliTMHandle, 64, kSrc, "RDA_cliSendEvent(): Environment event queue is used\n");
      queue = &env->tmpl;
    }
    // What is still queued arrived before this request: it is no answer to
    // it, and must not end the wait.
    if (queue != nullptr) {
      QvCheckedLock lock(hSerializeRdaCliMutex);
      RDA_cliPurgeEventQueue(queue);
    }
  }
  // An R-BeginTransaction owed goes first, in the same write; a request
  // whose begin the stack refused does not go after it.
  if (answeredRequest && conn != nullptr && (conn->state & RDA_CLI_ST_ASSOCIATED) != 0) {
    RDA_cliSendOwedBegin(conn);
    if (conn->protocolError != 0) {
      abortConnection(conn);
      notSent(conn, gidu, "protocol error, the association is aborted");
      return;
    }
  }
  if (conn != nullptr && conn->tmpl != nullptr && queue == nullptr) {
    // A request sent without a wait is outstanding while it goes down (a
    // refusal of the stack's comes back at once), then until its answer
    // comes, if it has one; a waited request's bookkeeping (this may be
    // sent from its answer's handler) stays.
    const uint32_t awaiting = conn->awaiting, answered = conn->answered, service = conn->awaitedService;
    const int32_t opId = conn->awaitedOpId;
    conn->awaiting = 1;
    conn->answered = 0;
    conn->awaitedService = kRdaCliNoService;
    {
      const HeldWrites held(mode == RDA_CLI_SEND_LATER, false);
      sendRequest(conn, gidu);
    }
    if (answeredRequest && conn->answered == 0) ++conn->unanswered;
    conn->awaiting = awaiting;
    conn->answered = answered;
    conn->awaitedService = service;
    conn->awaitedOpId = opId;
    return;
  }
  // A request of the connection is outstanding until its answer comes.
  if (conn != nullptr && conn->tmpl != nullptr) {
    conn->answered = 0;
    conn->awaiting = 1;
    conn->awaitedService = waitedService;
    conn->awaitedOpId = waitedOpId;
    if (conn->awaitedService != kRdaCliNoService) ++conn->unanswered;
    // A time-out is kept for the caller to read until a request waits on
    // an association that stands again.
    if ((conn->state & RDA_CLI_ST_ASSOCIATED) != 0) conn->timedOut = 0;
  }
  // R-Commit of the request's transaction goes right after it, in the
  // same write (not while another is in flight: that one's answer did not
  // come, and the transaction is left to a later commit). With
  // RDA_CLI_SEND_WAIT_AND_COMMIT its answer is the waiting statement's to
  // take in, before the wait ends.
  const bool withCommit =
      (mode == RDA_CLI_SEND_WAIT_COMMIT || mode == RDA_CLI_SEND_WAIT_AND_COMMIT) && conn != nullptr;
  const bool awaitCommit = withCommit && mode == RDA_CLI_SEND_WAIT_AND_COMMIT;
  {
    const HeldWrites held(withCommit, true);
    const TransportConnectDeadline connectDeadline(waits && associating ? deadline : 0);
    sendRequest(conn, gidu);
    if (withCommit) RDA_cliTxnCommitAlong(conn, awaitCommit ? waiter : nullptr);
  }
  if (queue == nullptr) return;
  WaitEnd waitEnd(conn);
  const AskedFor askedFor(conn, ask);
  // One pass of the stack at a time, so that an abort of this connection,
  // which goes to the environment's queue, ends the wait at once. A pass
  // that fails once may have met the end of another transport connection
  // of the instance (one just aborted, say): the wait gives up only when
  // the next pass fails too, as it does when nothing is left to watch. No
  // pass runs past the deadline: its poll waits no longer, and a server
  // that keeps sending does not hold it.
  PassDeadline passDeadline(deadline);
  // The wait takes in the answer and a bounded number of other messages,
  // as the drain does.
  const DrainBudget budget(conn, kDrainBudget + 1);
  // The waiting statement's diagnostics before its answer.
  const uint32_t waiterErrors = waiter != nullptr ? waiter->errors.count : 0;
  int32_t failedPasses = 0;
  for (;;) {
    int32_t status = 0;
    GIDU* got = ai_do_rcv(queue, 0, &status);
    if (got != nullptr) al_deleteGidu(got);
    if (conn != nullptr && conn->protocolError != 0) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliSendEvent(): protocol error, the association is aborted\n");
      // An answer the statement took already may be a stale one: it keeps
      // none of it (its result and what it said), and its caller fails with
      // the protocol error alone.
      if (waiter != nullptr) {
        RDA_cliClearResult(waiter);
        RDA_cliDropNewestErrors(&waiter->errors, waiterErrors);
      }
      abortConnection(conn);
      return;
    }
    if (got != nullptr) {
      // The answer of the R-Commit that went with the request, when the
      // statement waits for it too (it has mostly come in the same read).
      if (awaitCommit && RDA_cliTxnCommitInFlight(conn)) (void)awaitLaterCommit(conn, commitDeadline, commitSeconds);
      if (associating) noteConnectTimeOut(conn, deadline, seconds, keptErrors);
      return;
    }
    failedPasses = status < 0 ? failedPasses + 1 : 0;
    if (failedPasses >= kFailedPassesEnd || (conn != nullptr && conn->abortSeen != 0)) {
      if (associating) noteConnectTimeOut(conn, deadline, seconds, keptErrors);
      return;
    }
    if (QvMonoMicros() >= deadline) break;
  }
  // No answer within the limit. A late answer would meet the next request
  // of the connection and be taken for its own: the association ends here,
  // and later calls fail at once instead of waiting again.
  if (conn != nullptr && conn->tmpl != nullptr && conn->answered == 0) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc,
             "*** RDA_cliSendEvent(): no answer within %d seconds, the association is aborted\n", seconds);
    conn->timedOut = seconds > 0 ? seconds : 1;
    if (limitErrors != nullptr) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "Timeout expired - The server did not answer within %d seconds (%s); the connection is ended",
                    static_cast<int>(seconds), limitName);
      RDA_cliAddSQLState(limitErrors, "S1T00", 0, text, limitTree);
    }
    // An association the server never confirmed is named by the block the
    // stack made for it (the client learns its reference only with the
    // confirm): aborted, it takes with it what the stack holds for it.
    if (conn->tmpl->pc == nullptr) conn->tmpl->pc = pendingAssociation(conn);
    if (conn->tmpl->pc != nullptr)
      abortConnection(conn);
    else
      conn->state &= ~RDA_CLI_ST_ASSOCIATED;
  }
}
