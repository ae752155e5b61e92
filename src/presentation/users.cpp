// Presentation users, the layer's start-up, validators and selectors.
#include "src/presentation/users.h"

#include <cstring>

#include "common/timer2.h"
#include "src/presentation/management.h"
#include "src/presentation/perrno.h"
#include "src/presentation/plock.h"
#include "src/presentation/pmachine.h"
#include "src/presentation/ps_trace.h"
#include "src/runtime/xm.h"

// Head of the circular, doubly linked ring of registered users, or NULL when there are none. New
// users are inserted before the head, so the head is the oldest user still registered.
PsUser* psutab = nullptr;
// The user that p_connect_user falls back to when a selector is not recognised. p_activate sets it
// for a default-mode user, and p_deactivate clears it when that user goes.
PsUser* catchAllPUser = nullptr;
// Session address that init_presentation builds from its arguments. Any part it is not given stays
// zeroed.
PsLocalSsap local_ssap{};

namespace {

constexpr const char* kSrc = "src/ps_users";

// Records the OSI error and returns the 0 that the layer's entry points give on failure.
int32_t fail(uint32_t code) {
  QvSetOsiError(static_cast<int32_t>(code));
  return 0;
}

// A validator's answer for an invalid value.
int32_t invalid(uint32_t code) {
  QvSetOsiError(static_cast<int32_t>(code));
  return 1;
}

// A selector entry of a user, with the entry before it (NULL for the first).
struct AddrHit {
  PsUser* user = nullptr;
  PsAddrEntry* entry = nullptr;
  PsAddrEntry* before = nullptr;
};

// Walks users from psutab round the ring. Within each user it checks the embedded first entry and
// then that entry's chain. The first entry that `matches` accepts, in ring order, wins. The result
// is empty when the ring is empty or nothing matches.
template <class Fn>
AddrHit findAddr(Fn matches) {
  PsUser* u = psutab;
  if (u == nullptr) return {};
  do {
    PsAddrEntry* before = nullptr;
    for (PsAddrEntry* e = &u->addr; e != nullptr; before = e, e = e->next)
      if (matches(*e)) return {u, e, before};
    u = u->next;
  } while (u != psutab);
  return {};
}

// An exact match through psap_cmp_os: a zero-length selector matches only a zero-length entry.
AddrHit findSelector(uint32_t length, const uint8_t* octets) {
  return findAddr([&](const PsAddrEntry& e) { return psap_cmp_os(&e.psel, length, octets) == 0; });
}

// The step turns the pointer to NULL when it wraps back to psutab, so each user is counted once.
uint32_t userCount() {
  uint32_t n = 0;
  for (PsUser* u = psutab; u != nullptr; u = u->next == psutab ? nullptr : u->next) ++n;
  return n;
}

// Uses the same stop rule as userCount and returns true at the first user the test accepts.
bool anyUser(bool (*test)(const PsUser&)) {
  for (PsUser* u = psutab; u != nullptr; u = u->next == psutab ? nullptr : u->next)
    if (test(*u)) return true;
  return false;
}

// Walks the machine list from plist.next. A match means some machine still points at this user.
bool userHasMachines(const PsUser* user) {
  for (Pmachine* m = plist.next; m != nullptr; m = m->next)
    if (m->user == user) return true;
  return false;
}

// The selector's octets into a new item of the tree; false when memory runs
// out (nothing is left allocated).
bool copySelector(XmTree* tree, OctStgV* dst, const OctStgV* src) {
  dst->length = src->length;
  dst->octets = nullptr;
  // A zero-length selector owns no octets, so nothing is allocated and octets stay NULL.
  if (src->length == 0) return true;
  dst->octets = static_cast<uint8_t*>(_xm_allocItem(tree, src->length, 0));
  // The length is already set at this point. Both callers discard the half-built selector with its
  // tree or item on false.
  if (dst->octets == nullptr) return false;
  std::memcpy(dst->octets, src->octets, src->length);
  return true;
}

// Leaves the selector empty after freeing its octets item.
void freeSelector(OctStgV* sel) {
  if (sel->octets != nullptr) _xm_freeItem(sel->octets);
  sel->octets = nullptr;
  sel->length = 0;
}

// Tail insertion between the last user and psutab. The first user becomes a ring of one that
// points at itself.
void linkUser(PsUser* u) {
  if (psutab == nullptr) {
    u->next = u->prev = u;
    psutab = u;
    return;
  }
  u->next = psutab;
  u->prev = psutab->prev;
  psutab->prev->next = u;
  psutab->prev = u;
}

// A user whose next is itself is the only one, so the ring becomes empty. Removing the head moves
// psutab on to the next user. The removed user's links are cleared afterwards.
void unlinkUser(PsUser* u) {
  if (u->next == u) {
    psutab = nullptr;
  } else {
    u->prev->next = u->next;
    u->next->prev = u->prev;
    if (psutab == u) psutab = u->next;
  }
  u->next = u->prev = nullptr;
}

// An address part that is present must fit; `max` is what the local
// session address holds.
bool fits(uint32_t length, const uint8_t* octets, uint32_t max) {
  // For example, length 0 with NULL octets fits, but length 3 with NULL octets does not.
  return length <= max && (length == 0 || octets != nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and users

int32_t init_presentation(const UL_Paddress* local, PsEventHook hook, const uint8_t* mfgInfo,
                          const uint8_t* optInfo) {
  PsLock lock;
  // The address is built in a local and stored only after every part passes. A refused address
  // therefore leaves local_ssap unchanged.
  PsLocalSsap ssap{};
  if (local != nullptr && (local->mask & kPsInitSsel) != 0) {
    // Each part is taken only when its mask bit is set. Without the bit, that part stays
    // zero-length.
    if (!fits(local->sSel.length, local->sSel.octets, kSsapMaxLen)) return fail(PE_SSELECTOR);
    ssap.ssel.len = static_cast<uint8_t>(local->sSel.length);
    if (ssap.ssel.len > 0) std::memcpy(ssap.ssel.sel, local->sSel.octets, ssap.ssel.len);
  }
  // The session address holds fewer transport-selector octets than a
  // presentation address may carry: a longer one is refused, not cut.
  if (local != nullptr && (local->mask & kPsInitTsel) != 0) {
    if (!fits(local->tSel.length, local->tSel.octets, kTsapMaxLen)) return fail(PE_TSELECTOR);
    ssap.tsel.len = local->tSel.length;
    if (ssap.tsel.len > 0) std::memcpy(ssap.tsel.sel, local->tSel.octets, ssap.tsel.len);
  }
  // Only the first entry of the network-address list is used. A count above zero with an empty or
  // unlinked list counts as no address.
  if (local != nullptr && local->nAddrs.count > 0 && local->nAddrs.links.next != &local->nAddrs.links &&
      local->nAddrs.links.next != nullptr) {
    const auto* first = reinterpret_cast<const UL_NaddrEntry*>(local->nAddrs.links.next);
    if (!fits(first->addr.length, first->addr.octets, kNsapMaxLen)) return fail(PE_NADDRESS);
    ssap.naddr.len = first->addr.length;
    if (ssap.naddr.len > 0) std::memcpy(ssap.naddr.addr, first->addr.octets, ssap.naddr.len);
  }
  // The address is stored and the management state reset before the syntax tables are set up. A 0
  // from init_psyn therefore returns with both already changed.
  local_ssap = ssap;
  init_pmgmt();
  if (init_psyn() == 0) return 0;
  p_nminit();
  psEvent = hook;
  // Each info block is kPsInfoSize bytes long, and a NULL argument clears it.
  if (mfgInfo != nullptr) std::memcpy(psMfgInfo, mfgInfo, kPsInfoSize);
  else std::memset(psMfgInfo, 0, kPsInfoSize);
  if (optInfo != nullptr) std::memcpy(psOptInfo, optInfo, kPsInfoSize);
  else std::memset(psOptInfo, 0, kPsInfoSize);
  QvSetOsiError(0);
  return 1;
}

// Resets the heads so there are no users, no catch-all user and an empty machine list.
void init_pmgmt() {
  psutab = nullptr;
  catchAllPUser = nullptr;
  plist = PmList{nullptr, nullptr, 0};
  pm_forgetAll();
  clear_tst();
}

int32_t p_activate(const OctStgV* psel, PsIndication callback, uint32_t mode, uint64_t userRef) {
  PsLock lock;
  // Checks run in this order, and the first to fail decides the error: selector form, callback,
  // mode, selector in use, user count, then the single X.410 user and the single default user.
  // val_psapid has already set its error, so 0 is returned without setting another.
  if (val_psapid(psel) != 0) return 0;
  if (callback == nullptr) return fail(PE_MISS_RTN);
  // Mode values above kPsModeDefault are refused.
  if (mode > kPsModeDefault) return fail(PE_MISS_PARM);
  if (findSelector(psel->length, psel->octets).user != nullptr) return fail(PE_PSAP_USED);
  if (userCount() >= kPsMaxUsers) return fail(PE_NO_RESOURCES);
  if (mode == kPsModeX410 && anyUser([](const PsUser& u) { return u.x410User != 0; })) return fail(PE_ONE_X410);
  if (mode == kPsModeDefault && catchAllPUser != nullptr) return fail(PE_ONE_DEFAULT);
  // Each user gets its own allocation tree, holding the zeroed PsUser and its selector octets.
  // Freeing the tree frees them together, which is how a failed copy is undone here.
  XmTree* tree = _xm_allocTree(nullptr);
  auto* u = tree != nullptr ? static_cast<PsUser*>(_xm_allocItem(tree, sizeof(PsUser), XM_ZERO)) : nullptr;
  if (u == nullptr || !copySelector(tree, &u->addr.psel, psel)) {
    if (tree != nullptr) _xm_freeTree(tree);
    return fail(PE_MALLOC);
  }
  // The user starts with a chain of one entry; p_activate_clone appends further selectors.
  u->addr.next = nullptr;
  u->addr.userRef = userRef;
  clear_ast(u);
  u->callback = callback;
  u->x410User = mode == kPsModeX410 ? 1 : 0;
  linkUser(u);
  // A default-mode user also receives every connection whose selector matches no user.
  if (mode == kPsModeDefault) catchAllPUser = u;
  QvSetOsiError(0);
  return 1;
}

int32_t p_activate_clone(const OctStgV* newPsel, const OctStgV* existingPsel, uint64_t userRef) {
  PsLock lock;
  if (val_psapid(newPsel) != 0) return 0;
  if (findSelector(newPsel->length, newPsel->octets).user != nullptr) return fail(PE_PSAP_USED);
  // Cloning adds a selector to an existing user. The new entry shares that user's callback and
  // tree but keeps its own userRef. An X.410 user cannot be cloned.
  PsUser* u = existingPsel != nullptr ? find_ps_user(existingPsel) : nullptr;
  if (u == nullptr) return fail(PE_PSAP_NOT_CLONEABLE);
  if (u->x410User != 0) return fail(PE_ONE_X410);
  XmTree* tree = xm_getParentOfItem(u);
  // The entry is allocated in the user's tree, so freeing that tree when the user goes also frees
  // this entry.
  auto* e = static_cast<PsAddrEntry*>(_xm_allocItem(tree, sizeof(PsAddrEntry), XM_ZERO));
  if (e == nullptr) return fail(PE_MALLOC);
  if (!copySelector(tree, &e->psel, newPsel)) {
    _xm_freeItem(e);
    return fail(PE_MALLOC);
  }
  e->userRef = userRef;
  // The entry is appended at the end of the chain, so findAddr checks a user's selectors in the
  // order they were added.
  PsAddrEntry* last = &u->addr;
  while (last->next != nullptr) last = last->next;
  last->next = e;
  QvSetOsiError(0);
  return 1;
}

int32_t p_deactivate(const OctStgV* psel) {
  PsLock lock;
  if (val_psapid(psel) != 0) return 0;
  const AddrHit hit = findSelector(psel->length, psel->octets);
  if (hit.user == nullptr) return fail(PE_PSAP_NOT);
  PsUser* u = hit.user;
  // There are three cases. If this is the user's only selector, the user is removed. If it is the
  // embedded first entry of several, the second entry replaces it. If it is a later entry, it is
  // unlinked from its predecessor.
  if (u->addr.next == nullptr) {
    // The user goes with its only selector; its machines would keep a
    // pointer to it.
    if (userHasMachines(u)) return fail(PE_PSAP_USED);
    unlinkUser(u);
    // Clears the fallback so it does not keep pointing at the freed user.
    if (catchAllPUser == u) catchAllPUser = nullptr;
    _xm_freeTree(xm_getParentOfItem(u));
  } else if (hit.before == nullptr) {
    PsAddrEntry* second = u->addr.next;
    freeSelector(&u->addr.psel);
    // The first entry is embedded in PsUser and cannot be freed alone. The second entry's fields
    // (octets pointer, userRef, next) move into it, and only the second entry's item is freed.
    u->addr = *second;
    _xm_freeItem(second);
  } else {
    // hit.before is the entry that preceded the match, so the match is spliced out of the chain.
    hit.before->next = hit.entry->next;
    freeSelector(&hit.entry->psel);
    _xm_freeItem(hit.entry);
  }
  QvSetOsiError(0);
  return 1;
}

uint64_t p_getUserRef(const OctStgV* psel) {
  PsLock lock;
  if (psel == nullptr) return 0;
  const AddrHit hit = findSelector(psel->length, psel->octets);
  // A selector registered with userRef 0 also gives 0, so the result alone does not distinguish it
  // from an unknown selector.
  return hit.entry != nullptr ? hit.entry->userRef : 0;
}

PsUser* p_connect_user(const OctStgV* calling) {
  PsLock lock;
  // A recognised calling selector wins. Otherwise the catch-all user is returned if there is one,
  // else NULL with PE_PSAP_NOT set.
  PsUser* u = calling != nullptr ? find_ps_user(calling) : nullptr;
  if (u != nullptr) return u;
  if (catchAllPUser != nullptr) {
    TM_TRACE(ps_TM_handle, 32, kSrc,
             "PSelector not recognised in the PCONNECT.req\n"
             "                           directing to the default user\n ");
    return catchAllPUser;
  }
  TM_TRACE(ps_TM_handle, 32, kSrc, "PSelector not recognised in the PCONNECT.req\n ");
  QvSetOsiError(static_cast<int32_t>(PE_PSAP_NOT));
  return nullptr;
}

// ---------------------------------------------------------------------------
// Lookups

PsUser* find_ps_user(const OctStgV* psap) {
  return psap != nullptr ? findSelector(psap->length, psap->octets).user : nullptr;
}

PsUser* oct_find_ps_user(uint32_t length, const uint8_t* octets, uint64_t* userRef) {
  const AddrHit hit = findSelector(length, octets);
  // userRef is written only on a hit, so a miss leaves the caller's value unchanged.
  if (hit.entry != nullptr && userRef != nullptr) *userRef = hit.entry->userRef;
  return hit.user;
}

PsUser* getNullPsap() {
  // Returns the first user, in ring order, that has a zero-length selector in any of its entries.
  return findAddr([](const PsAddrEntry& e) { return e.psel.length == 0; }).user;
}

// Sets the fallback user directly, without p_activate's one-default check.
void P_setCatchAllPUser(PsUser* user) { catchAllPUser = user; }
PsUser* P_getCatchAllPUser() { return catchAllPUser; }

// ---------------------------------------------------------------------------
// Validators

int32_t val_psapid(const OctStgV* psap) {
  // Validators return 0 for valid, and 1 with the OSI error set for invalid. Here the selector
  // must be non-NULL, hold at most kPsapIdMaxLen octets, and have octets unless its length is
  // zero.
  if (psap == nullptr || psap->length > kPsapIdMaxLen || (psap->length > 0 && psap->octets == nullptr))
    return invalid(PE_PSAP_INV);
  return 0;
}

int32_t val_tsidx(int32_t tsIdx) {
  // Valid indices run from 0 to kPsMaxTsyn - 1.
  return tsIdx < 0 || tsIdx >= kPsMaxTsyn ? invalid(PE_TSYN_INV) : 0;
}

int32_t val_asidx(int32_t asIdx) {
  return asIdx < 0 || asIdx >= kPsMaxAsyn ? invalid(PE_ASYN_INV) : 0;
}

int32_t val_pctxid(int32_t pctxId) { return pctxId < 0 ? invalid(PE_PCTXID_INV) : 0; }

// Both bounds are inclusive.
int32_t val_encode(uint32_t encoding) {
  return encoding < kEncSingleAsn1 || encoding > kEncArbitrary ? invalid(PE_ENC_INV) : 0;
}

// Any requested functional-unit bit is refused; only none is accepted.
int32_t val_pfu(uint32_t requirements) { return requirements != 0 ? invalid(PE_FUNCTIONAL) : 0; }

// Unlike the other validators, this one sets no OSI error. For example, {1, 3, ...} passes, while
// {3, ...} and {1, 40, ...} fail. Any array whose first arc is at most 2 has its second arc read
// too.
int32_t val_objid(const uint32_t* arcs) { return arcs == nullptr || arcs[0] > 2 || arcs[1] >= 40 ? 1 : 0; }

// ---------------------------------------------------------------------------
// Selectors

int32_t psap_cmp_os(const OctStgV* psel, uint32_t length, const uint8_t* octets) {
  // This is not an ordering for unequal lengths. Any length mismatch or NULL selector gives -1, so
  // lengths 2 and 3 give -1 whatever the octets. Only equal lengths reach memcmp's signed result.
  if (psel == nullptr || psel->length != length) return -1;
  // Two empty selectors are equal even when their octets are NULL.
  if (length == 0) return 0;
  if (psel->octets == nullptr || octets == nullptr) return -1;
  return std::memcmp(psel->octets, octets, length);
}

int32_t copy_oct_to_psap(OctStgV* dst, const PselBlock* src) {
  // Copies into dst's existing buffer, so dst->octets must already point at storage; the length is
  // checked only against kPselMaxLen. On 0, dst is left untouched.
  if (dst == nullptr || src == nullptr || src->length > kPselMaxLen) return 0;
  if (src->length > 0 && dst->octets == nullptr) return 0;
  if (src->length > 0) std::memcpy(dst->octets, src->octets, src->length);
  dst->length = src->length;
  return 1;
}

int32_t copy_psap_to_oct(PselBlock* dst, const OctStgV* src) {
  // The same limits apply in this direction. A zero-length source copies no octets and only sets
  // the length.
  if (dst == nullptr || src == nullptr || src->length > kPselMaxLen || (src->length > 0 && src->octets == nullptr))
    return 0;
  if (src->length > 0) std::memcpy(dst->octets, src->octets, src->length);
  dst->length = src->length;
  return 1;
}
