// The server's answers on the connect road, as the client's receive entry
// takes them: an R-Initialize result whose user data says the server's
// optimisation level and numeric format, and the results and errors of
// R-Initialize, R-Open, R-Close and R-Terminate, decoded from arbitrary
// octets and handed to cliRcv on a connection of blocks made by hand. What
// the answer negotiates must stay within what the client offered, and the
// diagnostics it leaves are read back into buffers of every size.
//
// Input: octet 0 picks the size of the buffers the chain is cut into
// (1-64); octet 1 is the client's optimisation level word; octet 2 holds
// switches: bit 0 the rest is the user data of a positive R-Initialize
// answer as it stands (else the rest is a whole message, of the X/Open
// family), bit 1 XM paging off; octet 3 the size of the message buffer the
// diagnostics are read into (0-255 characters); the rest is the message or
// the user data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "src/acse/gidu_queue.h"
#include "src/asn1/rda_idu.h"
#include "src/rda/rda_erridu.h"
#include "src/rda/rda_event.h"
#include "src/rda/rda_gidu.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_init.h"
#include "src/rdaclient/rdaclitls.h"
#include "src/runtime/xm.h"

namespace {

RDA_CliHENV gEnv{};
RDA_CliHDBC gConn{};
int gFakeUcb = 0;

constexpr wchar_t kGuard = 0x5A5A5A5A;
constexpr uint32_t kOutcomeResult = 0x4000;

void* decodeIdu(void*) { return aRDAXOPENIdu(nullptr); }

// The service number of the answers the connect and disconnect roads wait
// for: R-Initialize 0, R-Terminate 1, R-Open 7, R-Close 8; -1 for any other
// message.
int32_t serviceOf(uint32_t tag) {
  switch (tag) {
    case RDA_INIT_RC: return 0;
    case RDA_TERM_RC: return 1;
    case RDA_OPEN_RC: return 7;
    case RDA_CLOSE_RC: return 8;
    default: return -1;
  }
}

// Hands the answer to the receive entry as the stack delivers it: a GIDU of
// the confirm's event holding the message, and owning what was decoded
// (`decoded`, NULL for a message made here).
void deliver(RDAXOPENIdu* answer, XmTree* decoded) {
  const int32_t service = serviceOf(answer->tag);
  if (service < 0) {
    aafreeall(decoded);
    return;
  }
  RdaRcFields fields{};
  const bool result =
      rda_rcFields(answer, RdaFamily::Xopen, &fields) && fields.outcome != nullptr && *fields.outcome == kOutcomeResult;
  const uint32_t k = static_cast<uint32_t>(service);
  const RdaEventCode event = (result ? rdaResponseEvent(k) : rdaErrorEvent(k)) + AL_EV_DELIVERED;
  GIDU* g = rda_createGiduWithRdaIdu(gConn.tmpl, event, fields.opId != nullptr ? *fields.opId : 0, nullptr);
  if (g == nullptr) std::abort();
  if (decoded != nullptr) {
    _xm_moveTree(xm_getParentOfItem(g->idu), decoded);
    g->idu = answer;
  } else {
    *static_cast<RDAXOPENIdu*>(g->idu) = *answer;
  }
  cliRcv(g);
}

// Every diagnostic the answer left, read into a message buffer of `chars`
// characters between guards.
void readDiagnostics(size_t chars) {
  for (int i = 0; i < 64; ++i) {
    std::vector<wchar_t> message(chars + 2, kGuard);
    wchar_t state[6];
    int32_t native = 0;
    int32_t length = 0;
    const int32_t r = rda_cliError(nullptr, &gConn, nullptr, state, &native, message.data() + 1,
                                   static_cast<int32_t>(chars), &length);
    if (message.front() != kGuard || message.back() != kGuard) __builtin_trap();
    if (r != 0) break;
    if (chars > 0 && wmemchr(message.data() + 1, L'\0', chars) == nullptr) __builtin_trap();
    if (wmemchr(state, L'\0', 6) == nullptr) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (qv_startRuntime({initSystemTLS, initSessionTLS, initRdaCliTLS}) == 0) std::abort();
  if (init_buffers(20, 64) == 0) std::abort();
  gEnv.tag = RDA_CLI_TAG_HENV;
  al_selfLink(&gEnv.tmpl);
  gEnv.tmpl.ue = &gEnv;
  RDA_cliInitErrorList(&gEnv.errors);
  gConn.tag = RDA_CLI_TAG_HDBC;
  gConn.env = &gEnv;
  gConn.tmpl = rda_createTemplateGidu(&gEnv, &gConn, &gFakeUcb, nullptr);
  if (gConn.tmpl == nullptr) std::abort();
  RDA_cliInitErrorList(&gConn.errors);
  RDA_cliRingInit(&gConn.stmts);
  if (RDA_cliLinkBlock(&gEnv) == 0 || RDA_cliLinkBlock(&gConn) == 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t piece = 1 + data[0] % 64;
  const int32_t savedLevel = giRdaStmtOptimizeLevel;
  giRdaStmtOptimizeLevel = data[1];
  const uint8_t flags = data[2];
  const size_t messageChars = data[3];
  const int32_t savedPaging = giEnablePaging;
  giEnablePaging = (flags & 2) != 0 ? 0 : 1;
  gConn.tree = _xm_allocTree(nullptr);
  if (gConn.tree == nullptr) std::abort();
  gConn.state = RDA_CLI_ST_ASSOCIATED;
  gConn.optLevel = 9;
  gConn.numericFormat = 9;

  if ((flags & 1) != 0) {
    RDAXOPENIdu answer{};
    answer.tag = RDA_INIT_RC;
    answer.init_RC.opId = 1;
    answer.init_RC.outcome = kOutcomeResult;
    RDAInit_Result& r = answer.init_RC.result;
    r.mask = 1u << 2;
    r.sql.mask = 1;
    r.sql.userData = OctStgV{static_cast<uint32_t>(size - 4), const_cast<uint8_t*>(data + 4)};
    deliver(&answer, nullptr);
  } else {
    SessionBuffer* chain = chainOf(data + 4, size - 4, piece, false);
    rtp_setp(chain);
    int32_t err = 0;
    auto* idu = static_cast<RDAXOPENIdu*>(p_parse(decodeIdu, nullptr, &err));
    freeChain(chain);
    XmTree* decoded = aagetlist();
    if (idu != nullptr) deliver(idu, decoded);
    else aafreeall(decoded);
  }

  // What an R-Initialize result negotiates stays within the client's offer.
  if ((gConn.state & RDA_CLI_ST_DIALOGUE) != 0) {
    const auto offered = static_cast<uint32_t>(giRdaStmtOptimizeLevel) & 7;
    if (gConn.optLevel > offered || gConn.numericFormat > 1) __builtin_trap();
  }
  readDiagnostics(messageChars);

  aafreeall(aagetlist());
  rtp_setp(nullptr);
  RDA_cliPurgeEventQueue(gConn.tmpl);
  RDA_cliPurgeEventQueue(&gEnv.tmpl);
  RDA_cliClearErrorList(&gConn.errors);
  RDA_cliClearErrorList(&gEnv.errors);
  _xm_freeTree(gConn.tree);
  gConn.tree = nullptr;
  giEnablePaging = savedPaging;
  giRdaStmtOptimizeLevel = savedLevel;
  if (QvGetSbCount() != 0) __builtin_trap();
  return 0;
}
