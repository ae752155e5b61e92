// The calls under way in the driver, as other threads see them. Handles are
// checked against the registry without a lock, and a call reads its
// statement, connection and context (and waits on the connection's mutex)
// before it holds that mutex: a record that another thread frees meanwhile
// must not go while such a call may still reach it. So every thread that
// calls into the driver has a slot that tells, without a lock, whether it
// is in a call and since which epoch, and which connection the call works
// on. A record taken out of the registry is retired, not freed: it is freed
// once every call that may have found it before it went has ended (the
// epochs of the slots tell). And a disconnect, which frees the statements
// of its connection, first turns away the statements' calls that come
// after it and waits for those under way (lmoCloseStatementCalls).
//
// Costs a call: one read-modify-write of its own slot as it begins and a
// store as it ends; a statement's call stores its connection into the slot
// and reads the connection's closing word.
#pragma once

#include <atomic>
#include <cstdint>

struct LmoTLS;

struct alignas(64) LmoCallSlot {
  // The epoch (gLmoEpoch) the thread's outermost call began in; 0 between
  // calls.
  std::atomic<uint64_t> epoch{0};
  // What the call works on: 0 until it has found its connection; a
  // context's address for a call on one of the connection's statements,
  // the address + kLmoConnectionCall for a call on the connection itself,
  // kLmoNoConnection for a call on neither (or one turned away).
  std::atomic<uintptr_t> on{0};
  std::atomic<bool> owned{false};  // a live thread has the slot
  LmoCallSlot* next = nullptr;     // every slot made, newest first
};

inline constexpr uintptr_t kLmoNoConnection = 1;
inline constexpr uintptr_t kLmoConnectionCall = 2;

extern std::atomic<uint64_t> gLmoEpoch;
// Records retired and not yet freed: a call that ends tries to free them.
extern std::atomic<uint32_t> gLmoRetiredWaiting;
// Calls under way of threads that could not have a slot (memory was short):
// while there are any, nothing retired is freed and every disconnect waits.
extern std::atomic<uint32_t> gLmoCallsWithoutSlot;

// The calling thread's slot, made or taken over at its first call; NULL
// when memory is short.
LmoCallSlot* lmoTakeCallSlot();
// Tries to free what was retired (it never waits for a lock).
void lmoReclaim();

// The calling thread's outermost call begins (`slot` its slot, or NULL).
inline void lmoCallBegins(LmoCallSlot* slot) {
  if (slot == nullptr) {
    gLmoCallsWithoutSlot.fetch_add(1, std::memory_order_seq_cst);
    return;
  }
  slot->on.store(0, std::memory_order_relaxed);
  // Sequentially consistent: the registry's look-ups that follow, and the
  // retirement of a record taken out of it, cannot both miss each other.
  slot->epoch.exchange(gLmoEpoch.load(std::memory_order_relaxed), std::memory_order_seq_cst);
}

// The calling thread's outermost call ends.
inline void lmoCallEnds(LmoCallSlot* slot) {
  if (slot == nullptr) gLmoCallsWithoutSlot.fetch_sub(1, std::memory_order_release);
  else slot->epoch.store(0, std::memory_order_release);
  if (gLmoRetiredWaiting.load(std::memory_order_relaxed) != 0) lmoReclaim();
}

// A record taken out of the registry is freed by `release` once no call
// that began before it went is under way. Retired by the call that took it
// out, which does not use it afterwards.
void lmoRetire(void* record, void (*release)(void*));

template <class T>
void lmoRetireRecord(T* record) {
  if (record != nullptr) lmoRetire(record, [](void* r) { delete static_cast<T*>(r); });
}

// The call of the thread whose slot is `slot` works on a statement of the
// connection whose context is `ctx`: false when the connection is being
// disconnected, which turns the call away (it answers at once, without
// waiting for the disconnect, whose end frees its statement).
inline bool lmoEnterStatementCall(LmoCallSlot* slot, LmoTLS* ctx, const std::atomic<uint32_t>& closing) {
  if (slot == nullptr) return closing.load(std::memory_order_seq_cst) == 0;
  slot->on.store(reinterpret_cast<uintptr_t>(ctx), std::memory_order_release);
  if (closing.load(std::memory_order_seq_cst) == 0) return true;
  slot->on.store(kLmoNoConnection, std::memory_order_release);
  return false;
}

// The call works on the connection of `ctx` itself (it waits for the
// connection's calls, a disconnect's included, as they come).
inline void lmoEnterConnectionCall(LmoCallSlot* slot, LmoTLS* ctx) {
  if (slot != nullptr) slot->on.store(reinterpret_cast<uintptr_t>(ctx) + kLmoConnectionCall, std::memory_order_release);
}

// The call works on no connection (the environment's calls, and the JNI
// natives' own work between the calls they make).
inline void lmoEnterNoConnection(LmoCallSlot* slot) {
  if (slot != nullptr) slot->on.store(kLmoNoConnection, std::memory_order_release);
}

// A call on a connection that is part of a JNI native has ended (the native
// goes on with its own work): a disconnect need not wait for the rest. (An
// export's call works on its connection until it returns.)
inline void lmoLeaveConnection(LmoCallSlot* slot) { lmoEnterNoConnection(slot); }

// Before a disconnect of the connection of `ctx`, with none of its locks
// held: calls on its statements are turned away from now on, and those
// under way (but the calling thread's own) have ended on return. False,
// with nothing done, when another thread is closing them already.
bool lmoCloseStatementCalls(LmoTLS* ctx, std::atomic<uint32_t>& closing);
// After the disconnect: the statements' calls are taken again.
inline void lmoReopenStatementCalls(std::atomic<uint32_t>& closing) { closing.store(0, std::memory_order_release); }

// Around a fork: the forking thread holds the lists of retired records
// (no process finds them half changed), and gives them back in both.
void lmoCallsHoldForFork();
bool lmoCallsTryHoldForFork();
void lmoCallsReleaseAfterFork();
// In the child of a fork, only the calling thread runs: the other threads'
// slots are free and out of every call.
void lmoCallSlotsAfterFork();
