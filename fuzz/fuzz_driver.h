// A driver connection over a scripted server, for the targets that run the
// ODBC layer's own requests: an ODBC connection record over RDA client
// blocks made by hand (associated, dialogue open, optimisation level 1),
// whose requests go nowhere (the service user is not started, so the stack
// drops them), and a pump in place of the stack's event loop that answers
// each wait of the connection with the next message of a script: an
// R-ExecuteDBL answer decoded from octets, handed to the client's receive
// entry for the statement that waits, the decoded data owned by the GIDU as
// the stack hands it on. When the script has run out the pump answers with
// an empty positive result, or, for a silent server, with nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "src/acse/ai_rcv.h"
#include "src/acse/gidu_queue.h"
#include "src/asn1/rda_idu.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoerr.h"
#include "src/odbc/lmotls.h"
#include "src/rda/rda_erridu.h"
#include "src/rda/rda_event.h"
#include "src/rda/rda_gidu.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdaclitls.h"
#include "src/runtime/xm.h"
#include "src/session/sessiontls.h"

struct FuzzServer {
  std::vector<std::vector<uint8_t>> answers;  // R-ExecuteDBL answers, X/Open family
  size_t next = 0;
  size_t piece = 64;     // size of the buffers an answer is decoded from
  bool silent = false;   // no answer once the script has run out
  uint32_t asked = 0;    // waits the pump answered
};

inline FuzzServer gFuzzServer;
inline RDA_CliHENV gFuzzEnv{};
inline RDA_CliHDBC gFuzzConn{};
inline int gFuzzUcb = 0;
inline std::unique_ptr<LmoDbc> gFuzzDbc;

// Takes the script out of `data`: answers of a two-octet (big-endian)
// length and that many octets each.
inline void fuzzServerScript(const uint8_t* data, size_t size, size_t piece, bool silent) {
  gFuzzServer.answers.clear();
  gFuzzServer.next = 0;
  gFuzzServer.piece = piece;
  gFuzzServer.silent = silent;
  gFuzzServer.asked = 0;
  while (size >= 2) {
    const size_t n = static_cast<size_t>(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    const size_t take = n < size ? n : size;
    gFuzzServer.answers.emplace_back(data, data + take);
    data += take;
    size -= take;
  }
}

// The statement whose request waits for its answer: the newest one without
// the confirm of its last request.
inline RDA_CliHSTMT* fuzzWaitingStatement() {
  RDA_CliHSTMT* found = nullptr;
  for (RdaCliLink* l = gFuzzConn.stmts.head.next; l != nullptr && l != &gFuzzConn.stmts.head; l = l->next) {
    auto* s = reinterpret_cast<RDA_CliHSTMT*>(l);
    if ((s->state & RDA_CLI_STMT_CONFIRMED) == 0) found = s;
  }
  return found;
}

inline void* fuzzDecodeXopenIdu(void*) { return aRDAXOPENIdu(nullptr); }

// One pass of the stack as the script has it: the next answer for the
// waiting statement, handed to the receive entry.
inline int32_t fuzzServerPump() {
  RDA_CliHDBC& c = gFuzzConn;
  // Only a wait of the connection is answered: not the pass that takes in
  // what arrived before a request is sent.
  const StpParams* p = QvGetStpParams();
  if (c.awaiting == 0 || c.answered != 0 || (p != nullptr && p->pollWait == 0)) return -1;
  RDA_CliHSTMT* stmt = fuzzWaitingStatement();
  if (stmt == nullptr) return -1;
  RDAXOPENIdu* answer = nullptr;
  XmTree* decoded = nullptr;
  if (gFuzzServer.next < gFuzzServer.answers.size()) {
    const std::vector<uint8_t>& octets = gFuzzServer.answers[gFuzzServer.next++];
    SessionBuffer* chain = chainOf(octets.data(), octets.size(), gFuzzServer.piece, false);
    rtp_setp(chain);
    int32_t err = 0;
    answer = static_cast<RDAXOPENIdu*>(p_parse(fuzzDecodeXopenIdu, nullptr, &err));
    freeChain(chain);
    rtp_setp(nullptr);
    decoded = aagetlist();
    if (answer == nullptr || answer->tag != RDA_EXECDBL_RC) {
      // Nothing that answers a request arrived.
      aafreeall(decoded);
      return -1;
    }
  } else if (gFuzzServer.silent) {
    return -1;
  }
  ++gFuzzServer.asked;
  RdaRcFields fields{};
  const bool result = answer == nullptr || (rda_rcFields(answer, RdaFamily::Xopen, &fields) &&
                                            fields.outcome != nullptr && *fields.outcome == 0x4000);
  const RdaEventCode event = result ? RDA_EXECDBL_CNF : RDA_EXECDBL_ECNF;
  void* body = nullptr;
  GIDU* g = rda_createGiduWithRdaIdu(c.tmpl, event, static_cast<int32_t>(stmt->opId), &body);
  if (g == nullptr) std::abort();
  if (answer != nullptr) {
    // The decoded message itself goes up, owned by the GIDU.
    answer->execDBL_RC.opId = static_cast<int32_t>(stmt->opId);
    _xm_moveTree(xm_getParentOfItem(g->idu), decoded);
    g->idu = answer;
  }
  cliRcv(g);
  return 0;
}

// The runtime, the records of the client and the ODBC layer, the blocks
// and the connection record; the pump in place of the stack's loop.
inline void fuzzStartDriverConnection() {
  if (qv_startRuntime({initSystemTLS, initSessionTLS, initRdaCliTLS, initLmoTLS}) == 0) std::abort();
  if (init_buffers(40, 256) == 0) std::abort();
  gFuzzEnv.tag = RDA_CLI_TAG_HENV;
  al_selfLink(&gFuzzEnv.tmpl);
  gFuzzEnv.tmpl.ue = &gFuzzEnv;
  RDA_cliInitErrorList(&gFuzzEnv.errors);
  gFuzzConn.tag = RDA_CLI_TAG_HDBC;
  gFuzzConn.env = &gFuzzEnv;
  gFuzzConn.tmpl = rda_createTemplateGidu(&gFuzzEnv, &gFuzzConn, &gFuzzUcb, nullptr);
  gFuzzConn.tree = _xm_allocTree(nullptr);
  if (gFuzzConn.tmpl == nullptr || gFuzzConn.tree == nullptr) std::abort();
  RDA_cliInitErrorList(&gFuzzConn.errors);
  RDA_cliRingInit(&gFuzzConn.stmts);
  if (RDA_cliLinkBlock(&gFuzzEnv) == 0 || RDA_cliLinkBlock(&gFuzzConn) == 0) std::abort();
  gFuzzDbc = std::make_unique<LmoDbc>();
  LmoDbc* d = gFuzzDbc.get();
  d->self = d;
  d->rdaDbc = &gFuzzConn;
  d->stmts.next = d->stmts.prev = &d->stmts;
  if (lmoRegister(LmoKind::Dbc, d) == 0) std::abort();
  // The pump tells the stack's wait from the pass before a request by the
  // poll time, which that pass sets to 0.
  if (StpParams* p = QvGetStpParams()) p->pollWait = 1;
  gAiPump = fuzzServerPump;
}

// A connection as a connect leaves it, before the set-up that follows.
inline void fuzzResetDriverConnection() {
  RDA_CliHDBC& c = gFuzzConn;
  c.state = RDA_CLI_ST_ASSOCIATED | RDA_CLI_ST_DIALOGUE;
  c.optLevel = 1;
  c.numericFormat = 1;
  c.decimalPoint = '.';
  c.maxRowsSupport = c.stmtOptionsSupport = c.alwaysUseCursor = 0;
  LmoDbc* d = gFuzzDbc.get();
  d->flags = 0;
  d->autocommit = 0;
  d->txnIsolation = 1;
  d->loginTimeOut = 3200;
  std::snprintf(d->driverType, sizeof d->driverType, "%s", "unknown");
}

// Drops what the input left, as a disconnect does: the statements (their
// closes answered from what is left of the script; a client statement whose
// close or release the server refused goes directly), the queued answers
// and the diagnostics. Every pool buffer must have gone back.
inline void fuzzEndDriverInput() {
  gFuzzServer.silent = false;
  lmoDropStatements(gFuzzDbc.get());
  while (gFuzzConn.stmts.count > 0 && gFuzzConn.stmts.head.next != &gFuzzConn.stmts.head)
    RDA_cliDropStmt(reinterpret_cast<RDA_CliHSTMT*>(gFuzzConn.stmts.head.next));
  lmoClearErrorList(&gFuzzDbc->errors);
  RDA_cliPurgeEventQueue(gFuzzConn.tmpl);
  RDA_cliPurgeEventQueue(&gFuzzEnv.tmpl);
  RDA_cliClearErrorList(&gFuzzConn.errors);
  RDA_cliClearErrorList(&gFuzzEnv.errors);
  aafreeall(aagetlist());
  rtp_setp(nullptr);
  if (QvGetSbCount() != 0) __builtin_trap();
}
