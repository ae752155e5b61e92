// Presentation connection records and the machine list.
#include "src/presentation/pmachine.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "common/timer2.h"
#include "src/presentation/perrno.h"
#include "src/presentation/pgidu.h"
#include "src/presentation/plock.h"
#include "src/presentation/ps_trace.h"
#include "src/runtime/xm.h"
#include "src/session/session.h"

PmList plist = {nullptr, nullptr, 0};
Pmachine* pP = nullptr;
uint32_t directMult = 0;
uint32_t pdvFmtPrs = 0;
uint64_t gPmScanSteps = 0;

namespace {

constexpr const char* kSrc = "src/ps_pmach";

// Beside plist, which stays the list of record, the machines are found by
// their address, their session connection and their connection reference
// without a walk: every PDU of every connection asks several times, and a
// walk grows with the connections of the process. The address set is exact
// (entered by pm_alloc, left by pm_dealloc); the other two are hints that
// a hit checks against the machine itself, and a miss walks the list and
// enters what it found, so a session or reference set after the machine
// was made is found all the same. All under the global mutex, as plist.
struct PmIndex {
  std::unordered_set<const Pmachine*> live;
  std::unordered_map<const Smachine*, Pmachine*> bySession;
  std::unordered_map<uint64_t, Pmachine*> byConnRef;
};

PmIndex& pmIndex() {
  static PmIndex* index = new PmIndex;  // never freed: machines may outlive static destruction
  return *index;
}

// The machine found last, by address and by session connection: a
// connection's PDUs ask for the same machine again and again.
const Pmachine* lastLive = nullptr;

bool isLive(const Pmachine* pm) {
  if (pm == nullptr) return false;
  if (pm == lastLive) return true;
  if (pmIndex().live.count(pm) == 0) return false;
  lastLive = pm;
  return true;
}

template <class Fn>
Pmachine* walkList(Fn matches) {
  for (Pmachine* m = plist.next; m != nullptr; m = m->next) {
    ++gPmScanSteps;
    if (matches(*m)) return m;
  }
  return nullptr;
}

// The machine the hint names when it still matches, else the list's answer,
// which then becomes the hint.
template <class Key, class Fn>
Pmachine* findHinted(std::unordered_map<Key, Pmachine*>& hints, const Key& key, Fn matches) {
  const auto it = hints.find(key);
  if (it != hints.end() && isLive(it->second) && matches(*it->second)) return it->second;
  Pmachine* found = walkList(matches);
  if (found != nullptr) {
    try {
      hints[key] = found;
    } catch (...) {
      // Without memory the hint is left out; the walk still answers.
    }
  } else if (it != hints.end()) {
    hints.erase(it);
  }
  return found;
}

// Drops the hints that name `pm`.
template <class Key>
void forget(std::unordered_map<Key, Pmachine*>& hints, const Key& key, const Pmachine* pm) {
  const auto it = hints.find(key);
  if (it != hints.end() && it->second == pm) hints.erase(it);
}

}  // namespace

void set_Pcalled(Pmachine* pm) { pP = pm; }

Pmachine* pm_alloc(const OctStgV* psel, Smachine* s, PsUser* user, uint64_t userRef) {
  PsLock lock;
  if (psel != nullptr && (psel->length > kPselMaxLen || (psel->length > 0 && psel->octets == nullptr))) {
    QvSetOsiError(static_cast<int32_t>(PE_PSAP_INV));
    return nullptr;
  }
  XmTree* tree = _xm_allocTree(nullptr);
  auto* pm = tree != nullptr ? static_cast<Pmachine*>(_xm_allocItem(tree, sizeof(Pmachine), XM_ZERO)) : nullptr;
  auto* octets = pm != nullptr ? static_cast<uint8_t*>(_xm_allocItem(tree, kPselMaxLen, XM_ZERO)) : nullptr;
  XmTree* abortTree = octets != nullptr ? _xm_allocTree(tree) : nullptr;
  auto* abort = abortTree != nullptr ? static_cast<GIDU*>(_xm_allocItem(abortTree, sizeof(GIDU), XM_ZERO)) : nullptr;
  void* abortBuffer = abort != nullptr ? _xm_allocItem(abortTree, kPmAbortBufferSize, XM_ZERO) : nullptr;
  if (abortBuffer == nullptr) {
    if (tree != nullptr) _xm_freeTree(tree);
    QvSetOsiError(static_cast<int32_t>(PE_MALLOC));
    return nullptr;
  }
  try {
    pmIndex().live.insert(pm);
    if (s != nullptr) pmIndex().bySession[s] = pm;
  } catch (...) {
    pmIndex().live.erase(pm);
    _xm_freeTree(tree);
    QvSetOsiError(static_cast<int32_t>(PE_MALLOC));
    return nullptr;
  }
  clear_ppm(pm);
  // The selector is copied, not shared: the user's entry may go first.
  pm->localPsel.octets = octets;
  if (psel != nullptr && psel->length > 0) {
    std::memcpy(octets, psel->octets, psel->length);
    pm->localPsel.length = psel->length;
  }
  al_selfLink(abort);
  abort->extra = abortBuffer;
  pm->abortGidu = abort;
  pm->s = s;
  pm->user = user;
  pm->userRef = userRef;
  pm->prev = plist.prev;
  if (plist.prev != nullptr) plist.prev->next = pm;
  else plist.next = pm;
  plist.prev = pm;
  ++plist.count;
  return pm;
}

void pm_dealloc(Pmachine* pm) {
  if (pm == nullptr) return;
  PsLock lock;
  TM_TRACE(ps_TM_handle, 64, kSrc, "\npm_dealloc(p=%lx)\n\n", reinterpret_cast<unsigned long>(pm));
  if (find_pm_pm(pm) != nullptr) {
    if (pm->prev != nullptr) pm->prev->next = pm->next;
    else plist.next = pm->next;
    if (pm->next != nullptr) pm->next->prev = pm->prev;
    else plist.prev = pm->prev;
    --plist.count;
    PmIndex& index = pmIndex();
    index.live.erase(pm);
    if (lastLive == pm) lastLive = nullptr;
    forget(index.bySession, static_cast<const Smachine*>(pm->s), pm);
    forget(index.byConnRef, pm->connRef, pm);
  }
  if (pP == pm) pP = nullptr;
  // Segments of an unfinished unit belong to the buffer pool, not the tree.
  s_freeChain(pm->heldChain);
  _xm_freeTree(xm_getParentOfItem(pm));
}

void clear_pcdt_entry(PcdtEntry* e) { *e = PcdtEntry{-1, -1, -1, kPcdtAccepted, -1, 0, {-1, -1, -1, -1}}; }

void clear_pcdt(Pmachine* pm) {
  for (PcdtEntry& e : pm->pcdt) clear_pcdt_entry(&e);
  for (int32_t& id : pm->idMap) id = -1;
  for (uint32_t& m : pm->ctxMarks) m = 0;
}

void clear_ppm(Pmachine* pm) {
  if (pm == nullptr) return;
  std::memset(static_cast<void*>(pm), 0, sizeof *pm);
  pm->dfltAsIdx = -1;
  pm->dfltTsIdx = -1;
  clear_pcdt(pm);
}

void pm_forgetAll() {
  PmIndex& index = pmIndex();
  lastLive = nullptr;
  index.live.clear();
  index.bySession.clear();
  index.byConnRef.clear();
}

Pmachine* find_pm_pm(const Pmachine* pm) { return isLive(pm) ? const_cast<Pmachine*>(pm) : nullptr; }

Pmachine* find_pm_apref(uint64_t connRef) {
  return findHinted(pmIndex().byConnRef, connRef, [&](const Pmachine& m) { return m.connRef == connRef; });
}

Pmachine* find_pm_sm(const Smachine* s) {
  if (s == nullptr) return nullptr;
  if (lastLive != nullptr && lastLive->s == s) return const_cast<Pmachine*>(lastLive);
  return findHinted(pmIndex().bySession, s, [&](const Pmachine& m) { return m.s == s; });
}

Pmachine* find_pm_psapid(const OctStgV* psap) {
  if (psap == nullptr) return nullptr;
  return walkList([&](const Pmachine& m) { return psap_cmp_os(&m.localPsel, psap->length, psap->octets) == 0; });
}

OctStgV* p_get_local_psel(Pmachine* pm) { return find_pm_pm(pm) != nullptr ? &pm->localPsel : nullptr; }
