// The service element's actions of the RDA state tables and the local error
// and header helpers they share.
#include "src/rda/rda_aseact.h"

#include "common/timer2.h"
#include "src/acse/abort.h"
#include "src/acse/al_trace.h"
#include "src/acse/sao.h"
#include "src/asn1/rda_idu.h"
#include "src/rda/rda_aseint.h"
#include "src/rda/rda_erridu.h"
#include "src/rda/rda_errno.h"
#include "src/rda/rda_trace.h"

namespace {

// Source tag passed to every trace call in this file.
constexpr const char* kSrc = "src/rdaseact";

constexpr uint32_t kPDataReq = 17;  // presentation event of an APDU sent as user data

}  // namespace

// A null GIDU gives a null SAO, and callers then skip SACF dispatch or quick aborts.
SaoCB* rda_aseSaoOf(const GIDU* gidu) { return gidu != nullptr ? static_cast<SaoCB*>(gidu->uc) : nullptr; }

// Passing kRdaStateUnchanged keeps the current state, so actions can forward their next argument
// without checking it.
void rda_aseStoreNext(stateCkCB* cb, uint32_t next) {
  if (cb != nullptr && next != kRdaStateUnchanged) cb->state = next;
}

// With down set, the GIDU goes to sacfSnd, otherwise to sacfRcv. With no SAO or no entry, the GIDU
// is deleted with its header, so callers must not touch it afterwards.
void rda_aseContinue(GIDU* gidu, bool down) {
  SaoCB* sao = rda_aseSaoOf(gidu);
  AlGiduFn entry = sao == nullptr ? nullptr : down ? sao->sacfSnd : sao->sacfRcv;
  if (entry == nullptr) {
    TM_TRACE(rda_aseTMHandle, AL_TL_ERROR, kSrc, "*** %s: no SACF entry to go on with, GIDU deleted\n",
             down ? "rda_sacfSnd" : "rda_sacfRcv");
    AL_deleteGiduWithAeHDR(gidu);
    return;
  }
  entry(gidu);
}

// Quick aborts go out only when an SAO is known, but the GIDU is deleted in every case.
void rda_aseQuickAborts(GIDU* gidu, uint32_t error) {
  SaoCB* sao = rda_aseSaoOf(gidu);
  if (sao != nullptr) AL_aeSendQuickAborts(sao, gidu, sao->sacfRcv, sao->sacfSnd, error);
  AL_deleteGiduWithAeHDR(gidu);
}

// Returns null when there is no IDU or its tag is not RDA_INIT_RI. The family decides whether the
// X/Open or the plain union layout is read.
RDAInit_Req* rda_aseInitRequest(const stateCkCB* cb, const GIDU* gidu) {
  void* idu = RDA_stateCkIdu(cb, gidu);
  if (idu == nullptr) return nullptr;
  if (cb->family == RdaFamily::Xopen) {
    auto* x = static_cast<RDAXOPENIdu*>(idu);
    return x->tag == RDA_INIT_RI ? &x->init_RI.req : nullptr;
  }
  auto* i = static_cast<RDAIdu*>(idu);
  return i->tag == RDA_INIT_RI ? &i->init_RI.req : nullptr;
}

namespace {
// Per-thread record of the last refused IDU (tag, operation id, sequence state), filled by
// RDA_aseBlank and read through rda_aseLastRefused.
thread_local RdaRefused tRefused{0, 0, 0};
}  // namespace

RdaRefused rda_aseLastRefused() { return tRefused; }

// Handles an empty table cell. Delivered GIDUs are deleted and return -1. Others are recorded as
// refused and answered with a local error. The next state is ignored.
int32_t RDA_aseBlank(stateCkCB* cb, GIDU* gidu, uint32_t) {
  AL_TRACE_GIDU(rda_aseTMHandle, AL_TL_ENTRY, kSrc, "RDA_aseBlank", gidu, 0);
  if (gidu == nullptr) return -1;
  if ((gidu->event & AL_EV_DELIVERED) != 0) {
    AL_deleteGiduWithAeHDR(gidu);
    return -1;
  }
  // Every alternative's member begins with its operation id.
  const auto* idu = static_cast<const RDAXOPENIdu*>(RDA_stateCkIdu(cb, gidu));
  // Without an IDU, the record is all zeros.
  tRefused = idu != nullptr ? RdaRefused{idu->tag, idu->init_RI.opId, 0} : RdaRefused{0, 0, 0};
  // sequenceState is set only for an invalid-sequence error whose mask has bit 0 set; otherwise it
  // stays 0.
  if (const RDAErr* err = idu != nullptr ? rda_rcError(idu, cb->family) : nullptr;
      err != nullptr && rda_genErrOfValue(err->code) == RDA_GENERR_INV_SEQUENCE && (err->invSequence.mask & 1u) != 0)
    tRefused.sequenceState = err->invSequence.value;
  RDA_aseSndLocalError(gidu, RDA_ASE_ERR_BLANK_CELL);
  return 0;
}

// The event text is captured before deletion so the trace can still name it. Despite returning -1,
// the next state is stored.
int32_t RDA_aseA0(stateCkCB* cb, GIDU* gidu, uint32_t next) {
  char name[AL_EVENT_TEXT_SIZE] = "";
  al_traceEvent(gidu, name);
  AL_deleteGiduWithAeHDR(gidu);
  TM_TRACE(rda_aseTMHandle, AL_TL_ERROR, kSrc, "*** RDA_aseA0: %s is dropped according to the RDA Standard\n", name);
  rda_aseStoreNext(cb, next);
  return -1;
}

int32_t RDA_aseCvrtToApdu(stateCkCB* cb, GIDU* gidu, uint32_t next) {
  AL_TRACE_GIDU(rda_aseTMHandle, AL_TL_ENTRY, kSrc, "RDA_aseCvrtToApdu", gidu, 0);
  if (gidu == nullptr) return -1;
  // Marking the GIDU as an APDU and setting hdrWord1 must happen before sacfSnd sees it.
  gidu->event |= AL_EV_APDU;
  if (gidu->idu != nullptr) static_cast<AeHDR*>(gidu->idu)->hdrWord1 = kPDataReq;
  rda_aseContinue(gidu, true);
  // The state advances even if rda_aseContinue deleted the GIDU for lack of an entry.
  rda_aseStoreNext(cb, next);
  return 0;
}

int32_t RDA_aseCvrtToSvc(stateCkCB* cb, GIDU* gidu, uint32_t next) {
  AL_TRACE_GIDU(rda_aseTMHandle, AL_TL_ENTRY, kSrc, "RDA_aseCvrtToSvc", gidu, 0);
  if (gidu == nullptr) return -1;
  // Setting AL_EV_DELIVERED makes a later blank cell delete this GIDU instead of answering it.
  gidu->event = (gidu->event & ~AL_EV_APDU) | AL_EV_DELIVERED;
  rda_aseContinue(gidu, false);
  rda_aseStoreNext(cb, next);
  return 0;
}

void RDA_aseSndLocalError(GIDU* gidu, uint32_t error) {
  AL_TRACE_GIDU(rda_aseTMHandle, AL_TL_ENTRY, kSrc, "RDA_aseSndLocalError", gidu, 0);
  if (gidu == nullptr) return;
  GIDU* local = AL_createLocalError(gidu, error);
  if (local == nullptr) {
    TM_TRACE(rda_aseTMHandle, AL_TL_ERROR, kSrc, "*** RDA_aseSndLocalError: can't create local error %u\n", error);
    // If the local error cannot be created, the OSI error is sent in quick aborts and the original
    // GIDU is deleted.
    rda_aseQuickAborts(gidu, static_cast<uint32_t>(QvGetOsiError()));
    return;
  }
  rda_aseContinue(local, false);
}

uint32_t RDA_aseResetAeHDR(GIDU* gidu) {
  if (gidu == nullptr || gidu->idu == nullptr) return 0;
  auto* hdr = static_cast<AeHDR*>(gidu->idu);
  // The context id is computed from the SAO and IDU type before the header fields are overwritten.
  const uint32_t ctx = AL_cnvrtIduType(rda_aseSaoOf(gidu), gidu->iduType);
  hdr->hdrWord1 = kPDataReq;
  hdr->hdrWord2 = 0;
  hdr->hdrWord3 = 0;
  hdr->hdrOrigin = 4;
  hdr->pctxId = ctx;
  hdr->hdrWord6 = 0;
  hdr->hdrWord7 = 0;
  // Returns 0 when there is no GIDU or header, so 0 is also the result whenever nothing was reset.
  return ctx;
}
