// What a fork() of the application does to the driver. The child of a
// threaded process has only the thread that forked: a lock that another
// thread held at that moment would stay held in the child for good, and
// the parent's connections, their calls cut off half-way, are the parent's
// (their sockets, their server dialogues). Python's multiprocessing and
// pre-forking servers fork so, and then use the driver in each child.
//
// The forking thread takes the driver's process-wide locks that are held
// only for short steps, in the order the driver nests them, and gives them
// back in both processes; the locks held across whole calls (the
// driver-wide mutex with multi-threading on, each connection's mutex) are
// not waited for. In the child, the driver-wide mutex is free, the
// connections made before the fork are not the child's (their handles
// answer SQL_INVALID_HANDLE, nothing is sent on them, and the parent's go
// on), the records of the parent's other threads are parked, and the
// parent's transport sockets are closed in the child. The child's own
// connections start afresh. With multi-threading off, where one mutex
// serialises every call and all connections share one stack instance, the
// fork waits for the call under way, as a call would.
//
// A driver manager has locks of its own, and no fork handlers: a child
// that inherits one held waits on it at its first call. unixODBC holds its
// handle-list lock while it calls the driver to make, set up and free the
// driver's environment as it loads and unloads it, and an environment's
// lock while it frees a connection the driver still has. So the forking
// thread never waits for one of the driver's locks while it holds another
// (a thread inside such a call, waiting for the one taken, would stay
// there across the fork with the driver manager's lock held), and it
// forks only at a moment when no thread is inside those calls
// (LmoForkAwaitedCall): a thread of the driver manager's is then never
// held up by the fork inside the driver with a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>

// Sets the handlers up, once a process: the driver's start-up calls it,
// under its entry lock.
void lmoWatchForks();

// How many threads are inside the calls a fork waits out.
extern std::atomic<uint32_t> gLmoForkAwaitedCalls;

// Marks, for its scope, a call that a driver manager may make under a lock
// of its own and that a fork therefore waits out: the allocation and
// freeing of environments and connections, and an environment's
// attributes. One atomic add as it starts and one as it ends; `counted`
// false (a statement's freeing) marks nothing.
class LmoForkAwaitedCall {
 public:
  explicit LmoForkAwaitedCall(bool counted = true) : counted_(counted) {
    if (counted_) gLmoForkAwaitedCalls.fetch_add(1, std::memory_order_relaxed);
  }
  ~LmoForkAwaitedCall() {
    if (counted_) gLmoForkAwaitedCalls.fetch_sub(1, std::memory_order_relaxed);
  }
  LmoForkAwaitedCall(const LmoForkAwaitedCall&) = delete;
  LmoForkAwaitedCall& operator=(const LmoForkAwaitedCall&) = delete;

 private:
  bool counted_;
};
