#include "src/odbc/lmocalls.h"

#include <sched.h>
#include <time.h>

#include <chrono>
#include <new>

#include "common/qvfence.h"
#include "src/odbc/lmoinit.h"

std::atomic<uint64_t> gLmoEpoch{1};
std::atomic<uint32_t> gLmoRetiredWaiting{0};
std::atomic<uint32_t> gLmoCallsWithoutSlot{0};

namespace {

// Every slot ever made, newest first; slots are never freed (a thread that
// ends gives its slot back for the next one).
std::atomic<LmoCallSlot*> gSlots{nullptr};

// The calling thread's slot, given back when the thread ends. (A call the
// thread makes after that, from a destructor of its own, takes another.)
struct SlotOwner {
  LmoCallSlot* slot = nullptr;
  ~SlotOwner() {
    if (slot == nullptr) return;
    if (tQvCall.slot == slot) tQvCall.slot = nullptr;
    slot->on.store(0, std::memory_order_relaxed);
    slot->epoch.store(0, std::memory_order_release);
    slot->owned.store(false, std::memory_order_release);
    slot = nullptr;
  }
};
thread_local SlotOwner tSlotOwner;

// How long a disconnect waits for a call that has not found its connection.
constexpr std::chrono::seconds kUnfoundWait{1};

// A retired record, waiting for the epoch to be two past the one it was
// retired in.
struct Retired {
  void* record;
  void (*release)(void*);
  uint64_t epoch;
  Retired* next;
};

// Retired records are pushed here without a lock; the thread that frees
// takes them over.
std::atomic<Retired*> gPushed{nullptr};
// Held by the one thread that frees, for a few steps that take no lock
// (taken only when free: only a thread that forks waits for it).
std::atomic<bool> gReclaiming{false};
// Taken over from gPushed by the thread that frees, oldest last.
Retired* gWaiting = nullptr;
// A slot that kept the epoch from moving on at the last try, and the epoch
// it showed: while it shows it still, another try is spared.
std::atomic<LmoCallSlot*> gBlocker{nullptr};
std::atomic<uint64_t> gBlockerEpoch{0};

// Moves the epoch on when every call under way began in it; whether it did.
bool advance() {
  if (gLmoCallsWithoutSlot.load(std::memory_order_seq_cst) != 0) return false;
  const uint64_t e = gLmoEpoch.load(std::memory_order_relaxed);
  for (LmoCallSlot* s = gSlots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    const uint64_t at = s->epoch.load(std::memory_order_seq_cst);
    if (at != 0 && at != e) {
      gBlockerEpoch.store(at, std::memory_order_relaxed);
      gBlocker.store(s, std::memory_order_release);
      return false;
    }
  }
  gLmoEpoch.store(e + 1, std::memory_order_relaxed);
  return true;
}

void pause(int round) {
  if (round < 64) {
    sched_yield();
    return;
  }
  const timespec t{0, round < 1000 ? 50'000 : 1'000'000};
  nanosleep(&t, nullptr);
}

}  // namespace

LmoCallSlot* lmoTakeCallSlot() {
  SlotOwner& owner = tSlotOwner;
  if (owner.slot != nullptr) return owner.slot;
  for (LmoCallSlot* s = gSlots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    bool free = false;
    if (!s->owned.load(std::memory_order_relaxed) &&
        s->owned.compare_exchange_strong(free, true, std::memory_order_acquire, std::memory_order_relaxed))
      return owner.slot = s;
  }
  auto* s = new (std::nothrow) LmoCallSlot;
  if (s == nullptr) return nullptr;
  s->owned.store(true, std::memory_order_relaxed);
  LmoCallSlot* head = gSlots.load(std::memory_order_relaxed);
  do {
    s->next = head;
  } while (!gSlots.compare_exchange_weak(head, s, std::memory_order_release, std::memory_order_relaxed));
  return owner.slot = s;
}

void lmoRetire(void* record, void (*release)(void*)) {
  if (record == nullptr) return;
  auto* r = new (std::nothrow) Retired{record, release, 0, nullptr};
  // Without memory to remember it the record is never freed: a call may
  // still reach it.
  if (r == nullptr) return;
  // The epoch is read after the record went from the registry, in the
  // order of the calls' beginnings and look-ups (LiveSet::has).
  qvFence(std::memory_order_seq_cst);
  r->epoch = gLmoEpoch.load(std::memory_order_relaxed);
  Retired* head = gPushed.load(std::memory_order_relaxed);
  do {
    r->next = head;
  } while (!gPushed.compare_exchange_weak(head, r, std::memory_order_seq_cst, std::memory_order_relaxed));
  gLmoRetiredWaiting.store(1, std::memory_order_seq_cst);
  // Outside any call (a test of the cores, the driver's own shut-down) it
  // may go at once.
  if (gLmoCallsWithoutSlot.load(std::memory_order_relaxed) == 0) {
    const SlotOwner& owner = tSlotOwner;
    if (owner.slot == nullptr || owner.slot->epoch.load(std::memory_order_relaxed) == 0) lmoReclaim();
  }
}

void lmoReclaim() {
  // The slot that held the epoch back still does: nothing can go yet.
  if (LmoCallSlot* b = gBlocker.load(std::memory_order_acquire);
      b != nullptr && b->epoch.load(std::memory_order_relaxed) == gBlockerEpoch.load(std::memory_order_relaxed))
    return;
  bool idle = false;
  if (!gReclaiming.compare_exchange_strong(idle, true, std::memory_order_acquire, std::memory_order_relaxed)) return;
  gBlocker.store(nullptr, std::memory_order_relaxed);
  // Those pushed since come first, oldest last, as gWaiting keeps them.
  if (Retired* pushed = gPushed.exchange(nullptr, std::memory_order_acquire)) {
    Retired* last = pushed;
    while (last->next != nullptr) last = last->next;
    last->next = gWaiting;
    gWaiting = pushed;
  }
  // The readings of the slots come after whatever was retired was taken
  // out of the registry.
  qvFence(std::memory_order_seq_cst);
  for (int i = 0; i < 2 && advance(); ++i) {
  }
  const uint64_t now = gLmoEpoch.load(std::memory_order_relaxed);
  Retired* keep = nullptr;
  Retired** tail = &keep;
  Retired* freed = nullptr;
  for (Retired* r = gWaiting; r != nullptr;) {
    Retired* next = r->next;
    if (r->epoch + 2 <= now) {
      r->next = freed;
      freed = r;
    } else {
      *tail = r;
      tail = &r->next;
    }
    r = next;
  }
  *tail = nullptr;
  gWaiting = keep;
  if (keep == nullptr) {
    // A record retired meanwhile says so again.
    gLmoRetiredWaiting.store(0, std::memory_order_seq_cst);
    if (gPushed.load(std::memory_order_seq_cst) != nullptr) gLmoRetiredWaiting.store(1, std::memory_order_seq_cst);
  }
  gReclaiming.store(false, std::memory_order_release);
  // Freed outside the thread's hold on the list: a record's release may
  // retire others.
  while (freed != nullptr) {
    Retired* next = freed->next;
    freed->release(freed->record);
    delete freed;
    freed = next;
  }
}

bool lmoCloseStatementCalls(LmoTLS* ctx, std::atomic<uint32_t>& closing) {
  uint32_t open = 0;
  if (!closing.compare_exchange_strong(open, 1, std::memory_order_seq_cst, std::memory_order_relaxed)) return false;
  const LmoCallSlot* own = tSlotOwner.slot;
  const uintptr_t mine = reinterpret_cast<uintptr_t>(ctx);
  for (int round = 0; gLmoCallsWithoutSlot.load(std::memory_order_seq_cst) != 0; ++round) pause(round);
  for (LmoCallSlot* s = gSlots.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    if (s == own) continue;
    // A call under way on a statement of this connection ends (or is
    // turned away) before long; so does one that has not found its
    // connection yet, which is waited for a while only: it looks its
    // statement up again once it holds the connection (nothing it can reach
    // is freed before it has ended).
    const auto since = std::chrono::steady_clock::now();
    for (int round = 0;; ++round) {
      if (s->epoch.load(std::memory_order_seq_cst) == 0) break;
      const uintptr_t on = s->on.load(std::memory_order_acquire);
      if (on != 0 && on != mine) break;
      if (on == 0 && std::chrono::steady_clock::now() - since > kUnfoundWait) break;
      pause(round);
    }
  }
  return true;
}

void lmoCallsHoldForFork() {
  // The thread that frees holds the lists for a few steps only, and frees
  // after it has given them back.
  for (int round = 0;; ++round) {
    bool idle = false;
    if (gReclaiming.compare_exchange_weak(idle, true, std::memory_order_acquire, std::memory_order_relaxed)) return;
    pause(round);
  }
}

bool lmoCallsTryHoldForFork() {
  bool idle = false;
  return gReclaiming.compare_exchange_strong(idle, true, std::memory_order_acquire, std::memory_order_relaxed);
}

void lmoCallsReleaseAfterFork() { gReclaiming.store(false, std::memory_order_release); }

void lmoCallSlotsAfterFork() {
  const LmoCallSlot* own = tSlotOwner.slot;
  for (LmoCallSlot* s = gSlots.load(std::memory_order_relaxed); s != nullptr; s = s->next) {
    if (s == own) continue;
    s->on.store(0, std::memory_order_relaxed);
    s->epoch.store(0, std::memory_order_relaxed);
    s->owned.store(false, std::memory_order_relaxed);
  }
  gLmoCallsWithoutSlot.store(0, std::memory_order_relaxed);
  gBlocker.store(nullptr, std::memory_order_relaxed);
}
