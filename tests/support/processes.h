// Child processes that run a piece of the test at the same moment.
#pragma once

#include <functional>

// Forks `count` children; each waits until all of them are forked, runs
// body(its index) and ends with _exit(0) (1 when the body threw). Waits for
// them all; true when every child ended with 0.
bool runInProcesses(int count, const std::function<void(int)>& body);
