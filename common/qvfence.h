// A memory fence as every build ships it. ThreadSanitizer models no fence:
// GCC says so of each one it instruments (-Wtsan), and the sanitizer then
// sees only the order the atomic operations around the fence give. Code
// whose atomics are all it needs to be checked keeps its fences under the
// sanitizer as well, so that what is checked is what ships; this is the one
// place that says the warning is known.
#pragma once

#include <atomic>

inline void qvFence(std::memory_order order) {
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
  std::atomic_thread_fence(order);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
}
