// Session service entry points, the user registry and connection records.
#include "src/session/session.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/qvclock.h"
#include "common/qvstring.h"
#include "common/qvthread.h"
#include "src/session/osicfg.h"
#include "src/session/sessiontls.h"
#include "src/session/spm.h"
#include "src/session/stimer.h"
#include "src/session/tpi.h"

// Trace handle passed by every TM_TRACE in this file; it starts at -1.
TmHandle sess_TM_handle = -1;

namespace {

constexpr const char* kSrc = "src/sessmgmt";

// Session error names, 0x8000 + n.
constexpr const char* sessErrorTab[] = {
    "S_NO_ERROR",          "S_EVENT_IGNORED",      "S_UNSPECIFIED",     "S_INVALID_EVENT",
    "S_INVALID_STATE",     "S_INV_TRANSITION",     "S_NO_MORE_SSAP",    "S_SSAP_IN_USE",
    "S_SSAP_NOT_IN_USE",   "S_SSAP_BUSY",          "S_NO_MORE_CONN",    "S_BAD_FUS",
    "S_BAD_VERSION",       "S_USER_DATA_OVERFLOW", "S_INVALID_ISN",     "S_NO_BUFFER",
    "S_CONREQ_FAIL",       "S_INVALID_TSI",        "S_NO_EXPEDITED",    "S_PROTOCOL_ERROR",
    "S_ZERO_LENGTH_SSDU",  "S_NO_TOKEN_SPECIFIED", "S_NO_RESOURCES",
};

// Takes a buffer off whatever ring holds it and leaves it linked to itself; a buffer with a null
// link is only made self-linked, so a fresh buffer or one already alone can be passed too.
void unlinkBuffer(SessionBuffer* b) {
  if (b->next != nullptr && b->prev != nullptr) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }
  b->next = b->prev = b;
}

// A null selector and a zero-length one both mean "no selector"; callers match it only against a
// user registered with a zero-length SSAP, since ssap_cmp never reports two empty selectors equal.
bool emptySelector(const SSAPaddr* sel) { return sel == nullptr || sel->ssap.len == 0; }

// Runs the machine on `s` and tells whether `s` outlived the call.
uint32_t runMachine(SessionTLS* t, Smachine* s, SIDU* sidu, uint32_t event, bool* live) {
  // The released flag is saved and cleared so that only an s_release during this s_fsm call
  // decides `live`: with no release the machine is live without a search, otherwise s_isLive
  // checks whether it is still on the thread's machine list.
  const uint32_t releasedBefore = t->released;
  t->released = 0;
  const uint32_t r = s_fsm(s, sidu, s->state, event);
  *live = t->released == 0 || s_isLive(t, s);
  // ORed back so that an outer runMachine, which cleared the flag before a nested run, still
  // learns of a release that happened inside it.
  t->released |= releasedBefore;
  return r;
}

}  // namespace

const char* s_errorName(uint32_t err) {
  // The code less S_NO_ERROR indexes the table: S_NO_ERROR + 2 gives index 2, "S_UNSPECIFIED"; a
  // code outside the range gives "?".
  if (err >= S_NO_ERROR && err <= S_NO_RESOURCES) return sessErrorTab[err - S_NO_ERROR];
  return "?";
}

// ---------------------------------------------------------------------------
// Buffer queues and chains

void sq_init(SbQueue* q) {
  // The head is a value-initialised sentinel buffer linked to itself; the queue is empty when the
  // head points back at itself.
  q->head = SessionBuffer{};
  q->head.next = q->head.prev = &q->head;
  q->count = 0;
}

void sq_append(SbQueue* q, SessionBuffer* buf) {
  if (buf == nullptr) return;
  // Unlinking first moves a buffer that is still on another ring instead of leaving it threaded
  // through two.
  unlinkBuffer(buf);
  buf->next = &q->head;
  buf->prev = q->head.prev;
  q->head.prev->next = buf;
  q->head.prev = buf;
  ++q->count;
}

void s_queueOut(Smachine* s, SessionBuffer* buf) {
  if (buf == nullptr) return;
  // Buffers queued while tm_loginOnThread() is true are marked hidden.
  if (tm_loginOnThread()) buf->hidden = 1;
  sq_append(&s->outQ, buf);
}

// A queue that was zeroed but never passed to sq_init has a null head link and also counts as
// empty.
bool sq_empty(const SbQueue* q) { return q->head.next == nullptr || q->head.next == &q->head; }

SessionBuffer* sq_take(SbQueue* q) {
  if (sq_empty(q)) return nullptr;
  SessionBuffer* b = q->head.next;
  unlinkBuffer(b);
  // The count is kept from going below zero.
  if (q->count > 0) --q->count;
  return b;
}

// Each buffer goes through bfree, which may keep it on the pool's free list instead of freeing it.
void sq_freeAll(SbQueue* q) {
  while (SessionBuffer* b = sq_take(q)) bfree(b);
}

void s_freeChain(SessionBuffer* chain) {
  if (chain == nullptr) return;
  // Each bfree unlinks the buffer it frees, so chain->next moves on until only the chain buffer is
  // left; a buffer with null links is freed on its own.
  if (chain->next != nullptr && chain->prev != nullptr) {
    while (chain->next != chain) bfree(chain->next);
  }
  bfree(chain);
}

// ---------------------------------------------------------------------------
// Errors and parameters of the thread

void QvSetSessionError(uint32_t err) {
  if (SessionTLS* t = getSessionTLS(0)) t->sessionError = err;
}

uint32_t QvGetSessionError() {
  const SessionTLS* t = getSessionTLS(0);
  return t != nullptr ? t->sessionError : 0;
}

StpParams* QvGetStpParams() {
  SessionTLS* t = getSessionTLS(0);
  return t != nullptr ? &t->tpParams : nullptr;
}

int64_t s_passTimeLeft(const StpParams* p) {
  // Without a deadline (0) the result is -1, and a passed deadline gives 0; a deadline 5000 units
  // of QvMonoMicros ahead gives 5000.
  if (p == nullptr || p->passDeadline == 0) return -1;
  const int64_t left = p->passDeadline - QvMonoMicros();
  return left > 0 ? left : 0;
}

// ---------------------------------------------------------------------------
// Selectors and addresses

int32_t ssap_cmp(const SSel* a, const SSel* b) {
  // Null pointers, unequal lengths, length 0 and lengths over kSsapMaxLen all give -1; otherwise
  // the gqv_memcmp result, where callers take only 0 as a match.
  if (a == nullptr || b == nullptr || a->len != b->len || a->len == 0 || a->len > kSsapMaxLen) return -1;
  return gqv_memcmp(a->sel, b->sel, a->len);
}

int32_t tsap_cmp(const TSAPaddr* a, const TSAPaddr* b) {
  if (a == nullptr || b == nullptr || a->len != b->len || a->len == 0 || a->len > kTsapMaxLen) return -1;
  return gqv_memcmp(a->sel, b->sel, a->len);
}

int32_t nsap_cmp(const NSAPaddr* a, const NSAPaddr* b) {
  if (a == nullptr || b == nullptr || a->len != b->len || a->len == 0 || a->len > kNsapMaxLen) return -1;
  return gqv_memcmp(a->addr, b->addr, a->len);
}

char* dumpssap(const SSel* selector, char* text, uint32_t size) {
  if (text == nullptr || size == 0) return text;
  if (selector == nullptr) {
    std::snprintf(text, size, "0, NULL");
    return text;
  }
  // snprintf returns the length it wanted to write, so the loop stops once the text is full; a
  // length of 2 with octets 0x0a and 0x1b gives "2,  a 1b ".
  int n = std::snprintf(text, size, "%d, ", selector->len);
  // The record holds at most 16 selector octets whatever its length says.
  const uint32_t count = selector->len < kSsapMaxLen ? selector->len : kSsapMaxLen;
  for (uint32_t i = 0; i < count && n >= 0 && static_cast<uint32_t>(n) < size; ++i)
    n += std::snprintf(text + n, size - static_cast<uint32_t>(n), "%2x ", selector->sel[i]);
  return text;
}

// ---------------------------------------------------------------------------
// Users

SsUser* find_ss_user(const SSAPaddr* selector) {
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return nullptr;
  const bool empty = emptySelector(selector);
  // A linear walk of the thread's user ring; an empty selector matches the first user whose SSAP
  // has length 0.
  for (SsLink* l = t->users.next; l != &t->users; l = l->next) {
    auto* u = static_cast<SsUser*>(l);
    if (empty ? u->ssap.ssap.len == 0 : ssap_cmp(&u->ssap.ssap, &selector->ssap) == 0) return u;
  }
  char dump[kDumpSsapSize];
  TM_TRACE(sess_TM_handle, 64, kSrc,
           "find_ss_user() couldn't find SSAP (%s) in the local transport service user table.",
           dumpssap(selector != nullptr ? &selector->ssap : nullptr, dump, sizeof dump));
  return nullptr;
}

int32_t s_activate(const SSAPaddr* selector, SsIndication callback) {
  // The global lock is held for the whole check-and-insert, so two callers cannot register the
  // same selector.
  QvGlobalLock lock;
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return 0;
  // The empty selector is refused while any user is registered; any other selector is refused when
  // a user already holds it.
  if (emptySelector(selector) ? t->users.next != &t->users : find_ss_user(selector) != nullptr) {
    QvSetSessionError(S_SSAP_IN_USE);
    return 0;
  }
  auto* u = new (std::nothrow) SsUser{};
  if (u == nullptr) {
    QvSetSessionError(S_NO_MORE_SSAP);
    return 0;
  }
  // A null selector leaves the zeroed SSAP of the new record, registering the empty selector.
  if (selector != nullptr) u->ssap = *selector;
  u->callback = callback;
  u->next = &t->users;
  u->prev = t->users.prev;
  t->users.prev->next = u;
  t->users.prev = u;
  QvSetSessionError(0);
  return 1;
}

int32_t s_deactivate(const SSAPaddr* selector) {
  QvGlobalLock lock;
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return 0;
  SsUser* u = find_ss_user(selector);
  if (u == nullptr) {
    QvSetSessionError(S_SSAP_NOT_IN_USE);
    return 0;
  }
  // Every connection is checked before anything changes, so a refusal leaves the user and its
  // connections untouched.
  for (SmLink* l = t->machines.next; l != &t->machines; l = l->next) {
    const auto* s = static_cast<Smachine*>(l);
    if (s->owner == u && s->state != STA01C && s->state != STA16) {
      QvSetSessionError(S_SSAP_BUSY);
      return 0;
    }
  }
  // Connections that only wait for their end lose their user, so that no
  // later indication or confirm reaches the freed record.
  for (SmLink* l = t->machines.next; l != &t->machines; l = l->next) {
    auto* s = static_cast<Smachine*>(l);
    if (s->owner == u) s->owner = nullptr;
  }
  u->prev->next = u->next;
  u->next->prev = u->prev;
  delete u;
  QvSetSessionError(0);
  return 1;
}

// Unit data is always refused with S_INVALID_EVENT.
int32_t s_unitdata() {
  QvSetSessionError(S_INVALID_EVENT);
  return 0;
}

// ---------------------------------------------------------------------------
// Connections

void init_spm(Smachine* s) {
  // Resets the machine to STA01 with empty queues and no owner; its links and tcepId are left as
  // they are.
  s->state = STA01;
  s->owner = nullptr;
  s->segmenting = 0;
  s->lastDataKind = 0;
  s->rcvPending = 0;
  s->inputDisabled = 0;
  sq_init(&s->outQ);
  sq_init(&s->cnfQ);
  sq_init(&s->exQ);
  s->prCount = 0;
  s->credit = 0;
  S_tpi_initSpmTInfo(s);
}

Smachine* s_alloc() {
  auto* s = new (std::nothrow) Smachine{};
  if (s == nullptr) return nullptr;
  // The machine stays self-linked until s_connect puts it on the thread's machine list.
  s->next = s->prev = s;
  s->tcepId = -1;  // no transport endpoint yet
  init_spm(s);
  return s;
}

// Compares addresses only, so a freed machine is reported dead without its memory being read.
bool s_isLive(const SessionTLS* t, const Smachine* s) {
  if (t == nullptr || s == nullptr) return false;
  for (const SmLink* l = t->machines.next; l != &t->machines; l = l->next)
    if (l == s) return true;
  return false;
}

void s_release(Smachine* s) {
  if (s == nullptr) return;
  TM_TRACE(sess_TM_handle, 64, kSrc, "Deactivate session machine");
  // Timers and transport buffers go before the record is unlinked and deleted; after this call the
  // pointer must not be used.
  STIMcan(s);  // no timer may fire into the freed record
  S_tpi_releaseBuffers(s);
  s->prev->next = s->next;
  s->next->prev = s->prev;
  sq_freeAll(&s->outQ);
  sq_freeAll(&s->cnfQ);
  sq_freeAll(&s->exQ);
  delete s;
  // Read by runMachine to learn that a machine may have gone during s_fsm.
  if (SessionTLS* t = getSessionTLS(0)) t->released = 1;
}

int32_t session(Smachine* s, SIDU* sidu) {
  if (sidu != nullptr) sidu->trailing = 0;
  SessionTLS* t = getSessionTLS(0);
  uint32_t r = 0;
  if (t == nullptr || s == nullptr || !s_isLive(t, s)) {
    r = S_INVALID_STATE;  // no connection, or not one of this thread's
  } else if (sidu == nullptr) {
    r = S_INVALID_EVENT;  // no primitive
  } else {
    bool live = false;
    r = runMachine(t, s, sidu, sidu->event, &live);
    // The receive credit is updated only for a result below S_UNSPECIFIED and only when the
    // machine survived, because a released machine's record is already deleted.
    if (r < S_UNSPECIFIED && live) S_tpi_updateReceiveCreditAndPostReceiveBuffer(s, sidu->credit);
  }
  QvSetSessionError(r);
  // The caller gets 1 only for a result of 0; the code itself is left in the thread's session
  // error.
  return r == 0 ? 1 : 0;
}

Smachine* s_connect(SIDU* sidu) {
  QvGlobalLock lock;
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return nullptr;
  if (sidu == nullptr) {
    QvSetSessionError(S_INVALID_EVENT);
    return nullptr;
  }
  sidu->trailing = 0;
  SsUser* u = find_ss_user(sidu->callingSsap);
  if (u == nullptr) {
    QvSetSessionError(S_SSAP_NOT_IN_USE);
    return nullptr;
  }
  Smachine* s = s_alloc();
  if (s == nullptr) {
    QvSetSessionError(S_NO_MORE_CONN);
    return nullptr;
  }
  s->owner = u;
  s->next = &t->machines;
  s->prev = t->machines.prev;
  t->machines.prev->next = s;
  t->machines.prev = s;
  // The caller's credit moves into the machine, and the SIDU keeps none.
  s->credit = sidu->credit;
  sidu->credit = 0;

  bool live = false;
  // The machine is on the list before it runs, so s_isLive can find it afterwards.
  const uint32_t r = runMachine(t, s, sidu, kEvConnectReq, &live);
  QvSetSessionError(r);
  if (r == 0 && live) return s;
  // A refused request leaves the connection in STA01, where the machine has
  // already ended it; one left anywhere else could never be reached again.
  if (live) s_release(s);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Start-up, transport providers

void init_mgmt() {
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return;
  session_freeRecords(t);
}

uint32_t init_session(TpLocalAddr* params) {
  QvGlobalLock lock;
  init_timers();
  const uint32_t r = init_ifc(params);
  // The management records are freed only when init_ifc returns 0.
  if (r == 0) init_mgmt();
  return r;
}

void term_session() {
  (void)close_ifc();
  // The providers attached go with the layer: a later start attaches again.
  if (SessionTLS* t = getSessionTLS(0)) t->stackInfo = qv_s_stackInfo;
}

uint32_t s_attach_transport(const char* genericName) {
  TM_TRACE(sess_TM_handle, 128, kSrc, "s_attach_transport: genericName=(%s)  ",
           genericName != nullptr ? genericName : "");
  if (genericName == nullptr) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "s_attach_transport: NULL genericName");
    return kSessErrNoProvider;
  }
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return S_UNSPECIFIED;
  // Attachments that count are capped at kMaxProviders.
  if (t->stackInfo.count >= kMaxProviders) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "s_attach_transport: maximum number of attached transport providers is %d",
             kMaxProviders);
    return S_NO_TOKEN_SPECIFIED;
  }
  if (S_tpi_invalidProviderGenericName(genericName) != 0) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "s_attach_transport: no device name found for %s", genericName);
    return kSessErrBadProvider;
  }
  char* device = get_osi_cfg_value(genericName, "tp_provider");
  // The tp_provider value configured for this provider name, else kDefaultDeviceName; the value is
  // malloc'd by get_osi_cfg_value and freed right after the bind.
  const uint32_t r = s_tp_bind(genericName, device != nullptr ? device : kDefaultDeviceName, nullptr);
  std::free(device);
  if (r != 0) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "s_attach_transport: s_tp_bind failed with 0x%x", r);
    return r;
  }
  // TP4 and TP024 bindings do not count toward kMaxProviders.
  if (gqv_strcmp(genericName, "TP4") != 0 && gqv_strcmp(genericName, "TP024") != 0) ++t->stackInfo.count;
  return 0;
}

void s_detach_transport() {}
