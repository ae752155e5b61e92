// The RDA application entity over the real presentation layer's user table,
// with the presentation layer's primitive entries replaced by doubles that
// keep what they are given.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/timer2.h"
#include "src/acse/acse_apdu.h"
#include "src/acse/al_errno.h"
#include "src/acse/gidu_queue.h"
#include "src/asn1/rda_idu.h"
#include "src/presentation/pidu.h"
#include "src/presentation/psyntax.h"
#include "src/presentation/users.h"
#include "src/rda/rda_ae.h"
#include "src/rda/rda_errno.h"
#include "src/rda/rda_sacf.h"
#include "src/rda/rda_trace.h"
#include "src/rda/rdatls.h"
#include "src/runtime/xm.h"
#include "support/recordset.h"
#include "support/trace_capture.h"

namespace {

uint32_t kOwnApTitle[] = {1, 2, 3};
uint32_t kPeerApTitle[] = {1, 2, 4};
uint32_t kRdaBasic[] = {1, 0, 9579, 2, 2, 1};
uint8_t kNaddr[] = {0x7F, 0, 0, 1};
uint8_t kPeerPsel[] = {'P', 'E'};
// Only the addresses of these two ints matter: they are distinct markers the entity must hand back
// unchanged in the ue and uc fields of the units it returns.
int ucbMark = 0;
int acbMark = 0;

// Wraps a C string as an octet string without copying. The length excludes the terminating null,
// so "AE1" gives length 3, and the octets point at the string's own storage, which must outlive
// the value.
OctStgV sel(const char* s) {
  return OctStgV{static_cast<uint32_t>(std::strlen(s)), reinterpret_cast<uint8_t*>(const_cast<char*>(s))};
}

// An empty ring is one whose links point back at themselves. firstApdu tests emptiness the same
// way, and a zeroed ring would have null links instead.
void selfLinkRing(UL_Ring* r) { r->links.next = r->links.prev = &r->links; }

// Runs each test against the real presentation user table while RDA_psp and RDA_pconn, the
// entity's outlets to the presentation layer, point at the static doubles below. The static self
// pointer lets those doubles reach the running fixture, so only one fixture can be live at a time.
class RdaAe : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    self = this;
    // Presentation is initialised before the outlets are swapped. The originals are kept so that
    // TearDown can put them back before the next test.
    ASSERT_EQ(init_presentation(nullptr, nullptr, nullptr, nullptr), 1);
    savedPsp_ = RDA_psp;
    savedPconn_ = RDA_pconn;
    RDA_psp = fakePsp;
    RDA_pconn = fakePconn;
    // Clears the OSI error so that later checks of QvGetOsiError see only what the test itself
    // caused.
    QvSetOsiError(0);
    ASSERT_EQ(rda_aeInit(), 1);
    // The calling thread's record, through which tests reach the ASE table and the invocation ring
    // the entity keeps for this thread.
    tls = getRdaAeTLS(0);
    ASSERT_NE(tls, nullptr);
  }
  void TearDown() override {
    // Every unit the doubles or userEntry received was pushed into kept, so this loop is where
    // they are all freed. The saved outlets are restored before init_pmgmt runs.
    for (GIDU* g : kept) al_deleteGidu(g);
    RDA_psp = savedPsp_;
    RDA_pconn = savedPconn_;
    init_pmgmt();
    self = nullptr;
    RecordSetTest::TearDown();
  }

  // An Activate request for AP title {1 2 3}, AE qualifier `qual`, AE
  // invocation `invoke` on P-selector `psel`, in `role`.
  static GIDU* activateReq(int64_t qual, int32_t invoke, const char* psel, uint32_t role, bool complete = true) {
    GIDU* g = al_createGidu(nullptr, AL_IDU_RDA, AL_ACT_REQ);
    auto* idu = static_cast<RDAIdu*>(_xm_allocItemWithTree(sizeof(RDAIdu), XM_ZERO));
    // t is moved under the GIDU's tree, and the AE id, N-address entry and activate data are all
    // allocated in t, so they share the GIDU's tree.
    XmTree* t = xm_getParentOfItem(idu);
    _xm_moveTree(xm_getParentOfItem(g), t);
    idu->tag = RDA_ACTIVATE_REQ;
    auto* p = static_cast<UL_AEId*>(_xm_allocItem(t, sizeof(UL_AEId), XM_ZERO));
    // With complete false the AE qualifier bit is left out of the mask even though the value is
    // still filled in. The entity refuses that case with RDA_AE_ERR_BAD_ACT_PARAM.
    p->mask = UL_AEID_APTITLE | (complete ? UL_AEID_AEQUAL : 0) | UL_AEID_AEINVOKE | UL_AEID_APINVOKE;
    p->pAddress.mask = UL_PADDR_PSEL;
    p->pAddress.pSel = sel(psel);
    auto* n = static_cast<UL_NaddrEntry*>(_xm_allocItem(t, sizeof(UL_NaddrEntry), XM_ZERO));
    n->addr = OctStgV{4, kNaddr};
    // Links the single N-address entry in by hand: the entry and the ring head point at each other
    // both ways, and count is set to 1 to match.
    n->links.next = n->links.prev = &p->pAddress.nAddrs.links;
    p->pAddress.nAddrs.links.next = p->pAddress.nAddrs.links.prev = &n->links;
    p->pAddress.nAddrs.count = 1;
    p->apTitle.kind = UL_TITLE_OBJID;
    p->apTitle.objId = ObjIdV{3, kOwnApTitle};
    p->aeQual.kind = UL_QUAL_INTEGER;
    p->aeQual.integer = qual;
    p->aeInvokeId = invoke;
    auto* act = static_cast<RDAActData*>(_xm_allocItem(t, sizeof(RDAActData), XM_ZERO));
    // The role goes into the activate data's flag. The tests use 1 for a stack that accepts
    // incoming connections and 0 for the client role, whose connect indications are refused.
    act->flag = role;
    idu->activate = RDAActivate_Req{p, act};
    g->idu = idu;
    // Marks the request with &ucbMark so that the confirm can be checked to carry the same user
    // reference back.
    g->ue = &ucbMark;
    return g;
  }

  // Activates and returns the confirm the user got.
  GIDU* activate(int64_t qual, int32_t invoke, const char* psel, uint32_t role = 1, bool complete = true) {
    // The queue length is taken before sending so that exactly one new unit can be required. The
    // returned unit is the newest one the user got, which is the confirm only when that
    // expectation holds.
    const size_t before = toUser.size();
    rda_aeSnd(activateReq(qual, invoke, psel, role, complete), userEntry);
    EXPECT_EQ(toUser.size(), before + 1);
    return toUser.empty() ? nullptr : toUser.back();
  }
  AeiCB* activated(const char* psel, uint32_t role = 1) {
    // Qualifier 7 with invocation id 0 is the called identity that aarq() names, so connect
    // indications built from aarq() reach this invocation. The invocation itself is taken from the
    // confirm's pe.
    GIDU* cnf = activate(7, 0, psel, role);
    EXPECT_EQ(cnf->errNo, 0u);
    return static_cast<AeiCB*>(cnf->pe);
  }

  static AcAarq aarq() {
    AcAarq a{};
    // The request goes from the peer's AP title {1 2 4} with qualifier 9 to our own {1 2 3} with
    // qualifier 7. Only the four title and qualifier presence bits are set, with no connection
    // parameters.
    a.presence = AC_AARQ_CALLED_AP_TITLE | AC_AARQ_CALLED_AE_QUAL | AC_AARQ_CALLING_AP_TITLE | AC_AARQ_CALLING_AE_QUAL;
    a.contextName = ObjIdV{6, kRdaBasic};
    a.calledApTitle.kind = UL_TITLE_OBJID;
    a.calledApTitle.objId = ObjIdV{3, kOwnApTitle};
    a.calledAeQual = UL_AEQual{UL_QUAL_INTEGER, {7}};
    a.callingApTitle.kind = UL_TITLE_OBJID;
    a.callingApTitle.objId = ObjIdV{3, kPeerApTitle};
    a.callingAeQual = UL_AEQual{UL_QUAL_INTEGER, {9}};
    a.connParams.calledAddress.mask = UL_PADDR_PSEL;
    a.connParams.calledAddress.pSel = OctStgV{2, kPeerPsel};
    selfLinkRing(&a.connParams.calledAddress.nAddrs);
    return a;
  }

  // The user's A-ASSOCIATE request as the entity holds it (one header over
  // the AARQ), of the invocation `aei`.
  static GIDU* assocReq(AeiCB* aei, const AcAarq& a) {
    GIDU* g = al_createGidu(nullptr, AL_IDU_ACSE, AL_A_ASSOC_REQ);
    auto* apdu = static_cast<AcseApdu*>(_xm_allocItem(xm_getParentOfItem(g), sizeof(AcseApdu), XM_ZERO));
    apdu->code = AC_APDU_AARQ;
    apdu->aarq = a;
    g->idu = apdu;
    // The header is added after the APDU is in place. ue then names the invocation rather than the
    // user marker.
    AL_createAeHDR(g);
    g->ue = aei;
    return g;
  }
  SaoCB* associate(AeiCB* aei) {
    GIDU* g = assocReq(aei, aarq());
    // The request unit is deleted as soon as the SaoCB exists, and the tests go on using the
    // returned SaoCB after that.
    SaoCB* sao = RDA_aeCreateSaoCB(g, &acbMark);
    al_deleteGidu(g);
    return sao;
  }

  // A P-CONNECT indication of presentation connection `pm` carrying the
  // AARQ in context 1, proposing the ACSE and ISO RDA syntaxes as the
  // entity registered them.
  GIDU* pconnInd(const AcAarq& a, void* pm) {
    GIDU* g = al_createGiduWithPidu(nullptr, AL_IDU_PRES, AL_EV_PRIMITIVE);
    auto* pidu = static_cast<PIDU*>(g->idu);
    XmTree* t = xm_getParentOfItem(pidu);
    pidu->event = 89;
    // Context ids 1 and 3 carry the abstract syntax indices of the first two ASE table rows, so
    // the offer matches what the entity registered. The AARQ travels in context 1, and any context
    // not set here, such as 5, counts as not proposed.
    pidu->ctxDefList[1] = static_cast<int32_t>(tls->asxTbl[0].asIdx);
    pidu->ctxDefList[3] = static_cast<int32_t>(tls->asxTbl[1].asIdx);
    // The local P-selector "AE1" is what a refusing responder is expected to return as its
    // responding selector.
    pidu->local.pSel = PSelector{3, reinterpret_cast<uint8_t*>(const_cast<char*>("AE1"))};
    pidu->remote.mask = UL_PADDR_PSEL;
    pidu->remote.pSel = OctStgV{2, kPeerPsel};
    selfLinkRing(&pidu->remote.nAddrs);
    auto* apdu = static_cast<AcseApdu*>(_xm_allocItem(t, sizeof(AcseApdu), XM_ZERO));
    apdu->code = AC_APDU_AARQ;
    apdu->aarq = a;
    auto* d = static_cast<DElem*>(_xm_allocItem(t, sizeof(DElem), XM_ZERO));
    p_clear_delem(d);
    d->pctxId = 1;
    d->value = apdu;
    // The data list holds exactly one DElem, linked both ways with the list head, which is the
    // shape firstApdu reads back.
    d->next = d->prev = &pidu->dataList;
    pidu->dataList.next = pidu->dataList.prev = d;
    // pc carries the connection marker. It becomes the association's pconn, or the pc of the
    // connect response when the connection is refused.
    g->pc = pm;
    return g;
  }

  // Stands in for the service user's entry: every unit delivered is kept in arrival order and also
  // recorded in kept so TearDown frees it.
  static void userEntry(GIDU* g) {
    self->toUser.push_back(g);
    self->kept.push_back(g);
  }
  // Stands in for the presentation send primitive. When pspRefuses is set it leaves a distinctive
  // OSI error and returns 0, so a test can see that error copied into the local error indication.
  static uint32_t fakePsp(GIDU* g) {
    self->toPres.push_back(g);
    self->kept.push_back(g);
    if (self->pspRefuses) {
      QvSetOsiError(12345);
      return 0;
    }
    return 1;
  }
  // Accepts every connect request, returning the fixture's pconn field as the connection handle.
  static void* fakePconn(GIDU* g) {
    self->toPres.push_back(g);
    self->kept.push_back(g);
    return &self->pconn;
  }

  static PIDU* piduOf(GIDU* g) { return static_cast<PIDU*>(g->idu); }
  static AcseApdu* firstApdu(GIDU* g) {
    PIDU* p = piduOf(g);
    // An empty data list, meaning a head linked to itself, yields null. Otherwise the first
    // element's value is read as an ACSE APDU.
    return p->dataList.next == &p->dataList ? nullptr
                                            : static_cast<AcseApdu*>(static_cast<DElem*>(p->dataList.next)->value);
  }

  static inline RdaAe* self = nullptr;
  RdaAeTLS* tls = nullptr;
  std::vector<GIDU*> toUser;
  std::vector<GIDU*> toPres;
  std::vector<GIDU*> kept;
  bool pspRefuses = false;
  int pconn = 0;

 private:
  RdaPspFn savedPsp_ = nullptr;
  RdaPconnFn savedPconn_ = nullptr;
};

TEST_F(RdaAe, InitialisationIsOnceAndTermWaitsForTheInvocations) {
  // A second rda_aeInit returns 0 with RDA_AE_ERR_INITIALIZED_ALREADY. Once an invocation exists,
  // rda_aeTerm refuses with RDA_AE_ERR_AEI_ACTIVE.
  EXPECT_EQ(rda_aeInit(), 0);
  EXPECT_EQ(static_cast<uint32_t>(QvGetOsiError()), RDA_AE_ERR_INITIALIZED_ALREADY);
  activated("AE1");
  EXPECT_EQ(rda_aeTerm(), 0);
  EXPECT_EQ(static_cast<uint32_t>(QvGetOsiError()), RDA_AE_ERR_AEI_ACTIVE);
}

TEST_F(RdaAe, ActivateRegistersTheAddressAndRefusesAReusedIdentity) {
  GIDU* cnf = activate(7, 0, "AE1");
  EXPECT_EQ(cnf->event, AL_ACT_CNF);
  EXPECT_EQ(cnf->errNo, 0u);
  EXPECT_EQ(cnf->ue, &ucbMark);
  auto* aei = static_cast<AeiCB*>(cnf->pe);
  ASSERT_NE(aei, nullptr);
  EXPECT_EQ(aei->ucb, &ucbMark);
  const OctStgV ae1 = sel("AE1");
  PsUser* user = find_ps_user(&ae1);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->callback, rda_aeRcv);
  // The P-selector's user reference is the invocation itself, so incoming events for AE1 can be
  // mapped back to the AeiCB.
  EXPECT_EQ(p_getUserRef(&ae1), reinterpret_cast<uintptr_t>(aei));
  // Each row of the thread's ASE table keeps its abstract syntax's index.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(find_asidx_obj3(tls->asxTbl[i].arcCount, tls->asxTbl[i].arcs, user),
                                        static_cast<int32_t>(tls->asxTbl[i].asIdx));

  struct Case {
    const char* what;
    int64_t qual;
    int32_t invoke;
    const char* psel;
    bool complete;
    uint32_t err;
  };
  // Identity (7,0) on AE2 is in use, a request without a qualifier is malformed, qualifier 8 may
  // share AE1, and invocation id 1 makes (7,1) a new identity.
  const Case cases[] = {
      {"same identity, other address", 7, 0, "AE2", true, RDA_AE_ERR_AE_ID_INUSE},
      {"no AE qualifier", 8, 0, "AE2", false, RDA_AE_ERR_BAD_ACT_PARAM},
      {"other identity on the active address", 8, 0, "AE1", true, 0},
      {"other invocation id", 7, 1, "AE3", true, 0},
  };
  for (const Case& c : cases) {
    GIDU* r = activate(c.qual, c.invoke, c.psel, 1, c.complete);
    EXPECT_EQ(r->errNo, c.err) << c.what;
    EXPECT_EQ(r->event, AL_ACT_CNF) << c.what;
    EXPECT_EQ(r->ue, &ucbMark) << c.what;
    // A refused activation carries no invocation in pe, and an accepted one always does.
    EXPECT_EQ(r->pe == nullptr, c.err != 0) << c.what;
  }
  // The first activation plus the two accepted cases give 3 invocations, while the two refusals
  // add none.
  EXPECT_EQ(tls->RDA_aeiCBs->count, 3u);
  EXPECT_EQ(find_ps_user(&ae1), user) << "the shared address was not registered twice";
}

TEST_F(RdaAe, PresentationRefusalsFailTheActivateAndLeaveNothing) {
  const OctStgV taken = sel("AE9");
  // Registering AE9 directly first makes the entity's own registration of that selector fail.
  ASSERT_EQ(p_activate(&taken, rda_aeRcv, kPsModeNormal, 0), 1);
  EXPECT_EQ(activate(7, 0, "AE9")->errNo, RDA_AE_ERR_REG_FAILED);

  // With the third row's decode cleared, setup fails after AE4 was registered. The row is then
  // restored from the shared RDA_asxTBL, and the checks below show that the address was given up
  // and no invocation was left behind.
  tls->asxTbl[2].decode = nullptr;
  EXPECT_EQ(activate(7, 0, "AE4")->errNo, RDA_AE_ERR_ASX_FAILED);
  tls->asxTbl[2].decode = RDA_asxTBL[2].decode;
  const OctStgV ae4 = sel("AE4");
  EXPECT_EQ(find_ps_user(&ae4), nullptr) << "the address is given up again";
  EXPECT_EQ(tls->RDA_aeiCBs->count, 0u);
}

TEST_F(RdaAe, DeactivateKeepsAnInvocationWithAssociations) {
  AeiCB* aei = activated("AE1");
  SaoCB* sao = associate(aei);
  ASSERT_NE(sao, nullptr);
  EXPECT_EQ(sao->acb, &acbMark);
  EXPECT_EQ(RDA_aeSaoCount(aei), 1u);

  // A plain deactivate is refused while an association exists, and the invocation stays in the
  // ring.
  GIDU* d = al_createGidu(nullptr, AL_IDU_RDA, AL_DEACT_REQ);
  d->pe = aei;
  d->ue = &ucbMark;
  rda_aeSnd(d, nullptr);
  EXPECT_EQ(toUser.back()->event, AL_DEACT_CNF);
  EXPECT_EQ(toUser.back()->errNo, RDA_AE_ERR_ACTIVE_ASSOCS);
  EXPECT_EQ(tls->RDA_aeiCBs->count, 1u);

  // A forced deactivate ends the association first. The user gets a P-ABORT indication carrying
  // the ACB marker, and the confirm follows last, with pe null.
  GIDU* f = al_createGidu(nullptr, AL_IDU_RDA, AL_FDEACT_REQ);
  f->pe = aei;
  f->ue = &ucbMark;
  const size_t before = toUser.size();
  rda_aeSnd(f, nullptr);
  ASSERT_GT(toUser.size(), before + 1);
  size_t aborts = 0;
  for (size_t i = before; i < toUser.size(); ++i)
    if (toUser[i]->event == AL_A_PABORT_IND && toUser[i]->uc == &acbMark) ++aborts;
  EXPECT_EQ(aborts, 1u) << "the user hears of the association's end";
  EXPECT_EQ(toUser.back()->event, AL_FDEACT_CNF);
  EXPECT_EQ(toUser.back()->errNo, 0u);
  EXPECT_EQ(toUser.back()->pe, nullptr) << "the invocation is gone";
  EXPECT_EQ(tls->RDA_aeiCBs->count, 0u);
  const OctStgV ae1 = sel("AE1");
  EXPECT_EQ(find_ps_user(&ae1), nullptr);
}

TEST_F(RdaAe, DeactivateGivesTheAddressUpOnlyWithItsLastInvocation) {
  AeiCB* first = activated("AE1");
  GIDU* second = activate(8, 0, "AE1");
  ASSERT_EQ(second->errNo, 0u);
  const OctStgV ae1 = sel("AE1");
  // Two invocations share AE1. After the first one is deactivated, the count is 1 and the address
  // is still registered; after the second, the count is 0 and the address is gone.
  for (AeiCB* aei : {first, static_cast<AeiCB*>(second->pe)}) {
    GIDU* d = al_createGidu(nullptr, AL_IDU_RDA, AL_DEACT_REQ);
    d->pe = aei;
    rda_aeSnd(d, nullptr);
    EXPECT_EQ(toUser.back()->event, AL_DEACT_CNF);
    EXPECT_EQ(toUser.back()->errNo, 0u);
    EXPECT_EQ(toUser.back()->pe, nullptr);
    EXPECT_EQ(find_ps_user(&ae1) != nullptr, tls->RDA_aeiCBs->count != 0)
        << "the address stays while an invocation uses it";
  }
  EXPECT_EQ(tls->RDA_aeiCBs->count, 0u);
}

TEST_F(RdaAe, AssociateRequestWithoutAssociationIsRejectedToTheUser) {
  AeiCB* aei = activated("AE1");
  AcAarq a = aarq();
  uint32_t unknown[] = {1, 2, 3, 4};
  // An application context name of four arcs that the entity does not know.
  a.contextName = ObjIdV{4, unknown};
  GIDU* g = assocReq(aei, a);
  // Removing the header leaves the unit as the service user hands it. The entity answers on the
  // same GIDU, now a transiently rejected confirm, and creates no association.
  AL_deleteAeHDR(g);
  // As the service user hands it over: pe the invocation, uc the ACB.
  g->ue = &ucbMark;
  g->pe = aei;
  g->uc = &acbMark;
  rda_aeSnd(g, nullptr);
  GIDU* cnf = toUser.back();
  EXPECT_EQ(cnf, g);
  EXPECT_EQ(cnf->event, AL_A_ASSOC_CNF);
  EXPECT_EQ(cnf->uc, &acbMark);
  EXPECT_EQ(cnf->pe, aei);
  EXPECT_EQ(cnf->ue, &ucbMark);
  EXPECT_EQ(static_cast<AcseApdu*>(cnf->idu)->aare.result, AC_RESULT_REJECTED_TRANSIENT);
  EXPECT_EQ(RDA_aeSaoCount(aei), 0u);
}

TEST_F(RdaAe, RefusedConnectRequestComesBackAsANegativeConfirm) {
  AeiCB* aei = activated("AE1");
  SaoCB* sao = associate(aei);
  ASSERT_NE(sao, nullptr);
  // The captures are static because only captureless lambdas convert to the function pointers that
  // saoRcv and RDA_pconn hold. RDA_pconn is put back by TearDown.
  static GIDU* received = nullptr;
  sao->saoRcv = [](GIDU* g) { received = g; };
  // This connect double frees the unit and returns null. RDA_aeSndPpdu then returns 0, delivers a
  // new presentation unit with the same ue, pe and uc through saoRcv, and clears the association's
  // pconn.
  RDA_pconn = [](GIDU* g) -> void* {
    al_deleteGidu(g);
    return nullptr;
  };
  GIDU* g = al_createGiduWithPidu(nullptr, AL_IDU_PRES, AL_EV_PRIMITIVE);
  piduOf(g)->event = 14;
  g->ue = aei;
  g->pe = &pconn;
  g->uc = sao;
  EXPECT_EQ(RDA_aeSndPpdu(g), 0);
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->iduType, AL_IDU_PRES);
  EXPECT_EQ(piduOf(received)->event, 91u);
  EXPECT_EQ(received->ue, aei);
  EXPECT_EQ(received->pe, &pconn);
  EXPECT_EQ(received->uc, sao);
  EXPECT_EQ(sao->pconn, nullptr);
  // The unit is freed and the static pointer reset, since it is not in kept and would otherwise
  // survive into later runs.
  al_deleteGidu(received);
  received = nullptr;
  RDA_aeDeleteSaoCB(sao, aei);
}

TEST_F(RdaAe, AssignedConnectIndicationGetsItsAssociation) {
  AeiCB* aei = activated("AE1", 1);
  int pm = 0;
  // With role 1 the indication creates a responder association whose pconn is the indication's pc.
  rda_aeRcv(pconnInd(aarq(), &pm));
  ASSERT_EQ(RDA_aeSaoCount(aei), 1u);
  auto* sao = static_cast<SaoCB*>(aei->saoList.links.next);
  EXPECT_EQ(sao->pconn, &pm);
  EXPECT_EQ(sao->role, SAO_ROLE_RESPONDER);
  EXPECT_EQ(sao->aeiCB, aei);
}

TEST_F(RdaAe, ConnectIndicationIsRefusedWithAnAcseUserDiagnostic) {
  struct Case {
    const char* what;
    uint32_t role;
    int64_t calledQual;
  };
  // A stack in the client role takes no connection; a called AE qualifier
  // that names no invocation is refused with the low byte of its error.
  const Case cases[] = {{"client role only", 0, 7}, {"unknown called AE qualifier", 1, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AeiCB* aei = activated(c.role == 0 ? "AC1" : "AS1", c.role);
    AcAarq a = aarq();
    a.calledAeQual.integer = c.calledQual;
    int pm = 0;
    // The queue is cleared so that the one unit counted is the refusing connect response.
    toPres.clear();
    rda_aeRcv(pconnInd(a, &pm));
    EXPECT_EQ(RDA_aeSaoCount(aei), 0u);
    ASSERT_EQ(toPres.size(), 1u);
    GIDU* rsp = toPres[0];
    EXPECT_EQ(rsp->event, AL_EV_PRIMITIVE);
    EXPECT_EQ(rsp->pc, &pm);
    PIDU* p = piduOf(rsp);
    EXPECT_EQ(p->event, 16u);
    ASSERT_EQ(p->responding.pSel.length, 3);
    EXPECT_EQ(std::memcmp(p->responding.pSel.octets, "AE1", 3), 0);
    EXPECT_EQ(p->ctxResultList[1], 0);
    EXPECT_EQ(p->ctxResultList[5], -1) << "not proposed";
    AcseApdu* aare = firstApdu(rsp);
    ASSERT_NE(aare, nullptr);
    EXPECT_EQ(aare->code, AC_APDU_AARE);
    EXPECT_EQ(aare->aare.result, AC_RESULT_REJECTED_PERMANENT);
    EXPECT_EQ(aare->aare.resultSource, AC_SOURCE_USER);
    // The client role gives diagnostic 1. An unknown called qualifier gives AL_ERR_CALLED_AEQUAL
    // masked to its low byte, and both must stay within 14.
    const uint32_t diag = c.role == 0 ? 1u : (AL_ERR_CALLED_AEQUAL & 0xFF);
    EXPECT_EQ(aare->aare.diagnostic, diag);
    EXPECT_LE(aare->aare.diagnostic, 14u);
    EXPECT_EQ(aare->aare.presence, 0u);
    EXPECT_EQ(aare->aare.contextName.count, 6u);
    // The next case activates anew.
    GIDU* f = al_createGidu(nullptr, AL_IDU_RDA, AL_FDEACT_REQ);
    f->pe = aei;
    rda_aeSnd(f, nullptr);
  }
}

TEST_F(RdaAe, ElementRefusingAnIncomingAssociationGivesNoReasonGiven) {
  // An establish entry that returns null makes the ASE refuse. The entity then sets
  // RDA_SAO_ERR_ASE_ESTAB_FAILED, answers with diagnostic 1 and deletes the association.
  tls->asxTbl[1].establish = []() -> void* { return nullptr; };
  AeiCB* aei = activated("AE1", 1);
  int pm = 0;
  rda_aeRcv(pconnInd(aarq(), &pm));
  EXPECT_EQ(static_cast<uint32_t>(QvGetOsiError()), RDA_SAO_ERR_ASE_ESTAB_FAILED);
  ASSERT_EQ(toPres.size(), 1u);
  EXPECT_EQ(piduOf(toPres[0])->event, 16u);
  ASSERT_NE(firstApdu(toPres[0]), nullptr);
  EXPECT_EQ(firstApdu(toPres[0])->aare.diagnostic, 1u);
  EXPECT_EQ(RDA_aeSaoCount(aei), 0u) << "the refused association is deleted";
}

// Every connection of an environment adds its association to the one
// invocation, and every unit sent names its association: it is found
// without walking the invocation's list, and one deleted meanwhile is not.
TEST_F(RdaAe, AnAssociationAmongManyIsFoundWithoutWalkingTheList) {
  TraceCapture trace({{&rda_aeTMHandle, "AE  : ", 0xFFFF}});
  AeiCB* aei = activated("AE1");
  // Static so the captureless lambda below can append to it. Units passed to saoSnd are not in
  // kept and are freed at the end of this test.
  static std::vector<GIDU*> sent;
  sent.clear();
  std::vector<SaoCB*> saos;
  for (int i = 0; i < 64; ++i) {
    saos.push_back(associate(aei));
    ASSERT_NE(saos.back(), nullptr);
    saos.back()->saoSnd = [](GIDU* g) { sent.push_back(g); };
  }
  auto send = [&](SaoCB* sao) {
    GIDU* g = al_createGidu(nullptr, AL_IDU_RDA, 10);  // a local event: no header
    g->ue = &ucbMark;
    g->pe = aei;
    g->uc = &acbMark;
    // pc names the association directly. The delta of gUlRingSteps stays 0 for the first, middle
    // and last of 64 associations, showing that the lookup takes no steps along the invocation's
    // list.
    g->pc = sao;
    const size_t before = sent.size();
    rda_aeSnd(g, nullptr);
    return sent.size() > before ? sent.back() : nullptr;
  };
  const uint64_t before = gUlRingSteps.load();
  for (SaoCB* sao : {saos.front(), saos[31], saos.back()}) {
    GIDU* g = send(sao);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->uc, sao);
  }
  EXPECT_EQ(gUlRingSteps.load() - before, 0u) << "associations stepped over among " << saos.size();
  SaoCB* gone = saos.back();
  saos.pop_back();
  // Once deleted, the association gets nothing forwarded to it, and the trace reports that it is
  // not one of the invocation's.
  RDA_aeDeleteSaoCB(gone, aei);
  EXPECT_EQ(send(gone), nullptr);
  EXPECT_TRUE(trace.contains("is no association of the AEI"));
  for (SaoCB* sao : saos) RDA_aeDeleteSaoCB(sao, aei);
  EXPECT_EQ(RDA_aeSaoCount(aei), 0u);
  for (GIDU* g : sent) al_deleteGidu(g);
}

TEST_F(RdaAe, EventForNoAssociationIsDroppedWithATrace) {
  TraceCapture trace({{&rda_aeTMHandle, "AE  : ", 0xFFFF}});
  activated("AE1");
  GIDU* g = al_createGiduWithPidu(nullptr, AL_IDU_PRES, AL_EV_PRIMITIVE);
  // Neither unit names an association, so both are traced and dropped. The user has only the
  // activate confirm, and nothing goes to presentation.
  piduOf(g)->event = 100;
  rda_aeRcv(g);
  GIDU* h = al_createGiduWithPidu(nullptr, AL_IDU_PRES, AL_EV_PRIMITIVE);
  piduOf(h)->event = 92;
  rda_aeRcv(h);
  EXPECT_TRUE(trace.contains("*** rda_aeRcv: null saoCB, P_S_ABORT.indication is dropped"));
  EXPECT_TRUE(trace.contains("*** rda_aeRcv: null saoCB, event P-"));
  EXPECT_EQ(toUser.size(), 1u);
  EXPECT_TRUE(toPres.empty());
}

TEST_F(RdaAe, RefusedPrimitiveComesBackAsALocalError) {
  // Only the first two rows of the context table route to rda_saoRcv.
  for (int i = 0; i < kRdaActxRows; ++i) ASSERT_EQ(RDA_actxTBL[i].saoRcv, i < 2 ? rda_saoRcv : nullptr);
  AeiCB* aei = activated("AE1");
  SaoCB* sao = associate(aei);
  ASSERT_NE(sao, nullptr);
  // With pconn set and the double refusing, the send returns 0 and the user gets a local error
  // indication. It carries errNo 12345, the association as pc and the ACB marker as uc.
  sao->pconn = &pconn;
  pspRefuses = true;
  GIDU* g = al_createGiduWithPidu(nullptr, AL_IDU_PRES, AL_EV_PRIMITIVE);
  piduOf(g)->event = 18;
  g->ue = aei;
  g->uc = sao;
  g->pc = &pconn;
  EXPECT_EQ(RDA_aeSndPpdu(g), 0);
  ASSERT_FALSE(toUser.empty());
  GIDU* e = toUser.back();
  EXPECT_EQ(e->event, AL_LOCERR_IND);
  EXPECT_EQ(e->errNo, 12345u);
  EXPECT_EQ(e->pc, sao);
  EXPECT_EQ(e->uc, &acbMark);
  EXPECT_EQ(e->pe, aei);
  EXPECT_EQ(e->ue, &ucbMark);
  sao->refCount = 0;
  RDA_aeDeleteSaoCB(sao, aei);
}

TEST_F(RdaAe, AssociateRejectCarriesSessionRequirementsOnlyWhenAsked) {
  AeiCB* aei = activated("AE1");
  struct Case {
    bool connParams;
    uint32_t presence;
  };
  // CONN_RESULT is expected only when the AARQ carries connection parameters, in which case the
  // session requirements 0x0342 are copied through.
  for (const Case c : {Case{false, AC_AARE_VERSION}, Case{true, AC_AARE_VERSION | AC_AARE_CONN_RESULT}}) {
    AcAarq a = aarq();
    if (c.connParams) {
      a.presence |= AC_AARQ_CONN_PARAMS;
      a.connParams.sessRequirements = 0x0342;
    }
    GIDU* g = assocReq(aei, a);
    int acb = 0;
    RDA_aeSendAssociateReject(g, userEntry, nullptr, &acb, 9);
    GIDU* cnf = toUser.back();
    EXPECT_EQ(cnf, g);
    EXPECT_EQ(cnf->event, AL_A_ASSOC_CNF);
    EXPECT_EQ(cnf->iduType, AL_IDU_ACSE);
    EXPECT_EQ(cnf->ue, &ucbMark);
    EXPECT_EQ(cnf->pe, aei);
    EXPECT_EQ(cnf->uc, &acb);
    EXPECT_EQ(cnf->pc, nullptr);
    auto* aare = static_cast<AcseApdu*>(cnf->idu);
    ASSERT_EQ(aare->code, AC_APDU_AARE);
    EXPECT_EQ(aare->aare.presence, c.presence);
    EXPECT_EQ(aare->aare.protocolVersion, 0x80u);
    EXPECT_EQ(aare->aare.result, AC_RESULT_REJECTED_TRANSIENT);
    EXPECT_EQ(aare->aare.resultSource, AC_SOURCE_PROVIDER);
    EXPECT_EQ(aare->aare.diagnostic, 1u);
    EXPECT_EQ(aare->aare.connResult.sessRequirements, c.connParams ? 0x0342u : 0u);
    ASSERT_EQ(aare->aare.contextName.count, 6u);
    // The context name must have the same arcs as kRdaBasic but sit in storage of its own.
    EXPECT_NE(aare->aare.contextName.arcs, kRdaBasic) << "a copy of its own";
    EXPECT_EQ(std::memcmp(aare->aare.contextName.arcs, kRdaBasic, sizeof kRdaBasic), 0);
  }
}

TEST_F(RdaAe, AssociationsOfOneInvocationMadeFromTwoThreadsAtOnce) {
  AeiCB* aei = activated("AE1");
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  // Each thread sets up its own TLS and memory manager before touching the entity. ready is a
  // barrier, so both threads start their 300 create-and-delete rounds on the one invocation
  // together.
  auto work = [&] {
    ASSERT_EQ(QvCreateAllTLS(), 1);
    ASSERT_NE(xm_init(), nullptr);
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < 300; ++i) {
      GIDU* g = assocReq(aei, aarq());
      SaoCB* sao = RDA_aeCreateSaoCB(g, nullptr);
      al_deleteGidu(g);
      if (sao == nullptr) {
        ++failures;
        continue;
      }
      RDA_aeDeleteSaoCB(sao, aei);
    }
    xm_shutdown();
    QvRemoveAllTLS();
  };
  std::thread a(work);
  std::thread b(work);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(RDA_aeSaoCount(aei), 0u);
  // After both threads finish, the association ring must be fully empty, with its head linked to
  // itself both ways.
  EXPECT_EQ(aei->saoList.links.next, &aei->saoList.links);
  EXPECT_EQ(aei->saoList.links.prev, &aei->saoList.links);
}

}  // namespace

namespace {

TEST_F(RdaAe, SwitchLendsAnotherThreadsInvocationListAndGivesItBack) {
  UL_Ring* own = tls->RDA_aeiCBs;
  std::atomic<int> step{0};
  std::atomic<uint64_t> otherId{0};
  UL_Ring* otherList = nullptr;
  // The other thread publishes its list and id before setting step to 1. It waits for step 2
  // before removing its TLS, so the record stays valid while it is being lent.
  std::thread other([&] {
    const bool made = initRdaAeTLS() == 1;
    EXPECT_TRUE(made);
    if (made) {
      RdaAeTLS* rec = getRdaAeTLS(0);
      rec->RDA_aeiCBs = reinterpret_cast<UL_Ring*>(&otherId);  // a list of its own, never walked
      otherList = rec->RDA_aeiCBs;
      otherId = QvGetThreadId();
    }
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    if (made) removeRdaAeTLS();
  });
  while (step.load() != 1) std::this_thread::yield();
  // Lending returns the other thread's list and installs it in this thread's record. A repeated
  // lend returns the same list, and switching with 0,0 gives back the thread's own list.
  EXPECT_EQ(QvSwitchRDA_aeiCB(otherId, 1), otherList);
  EXPECT_EQ(tls->RDA_aeiCBs, otherList);
  EXPECT_EQ(QvSwitchRDA_aeiCB(otherId, 1), otherList) << "a second lend keeps the saved list";
  EXPECT_EQ(QvSwitchRDA_aeiCB(0, 0), own);
  EXPECT_EQ(tls->RDA_aeiCBs, own);
  step = 2;
  other.join();
}

}  // namespace
