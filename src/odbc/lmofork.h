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
#pragma once

// Sets the handlers up, once a process: the driver's start-up calls it,
// under its entry lock.
void lmoWatchForks();
