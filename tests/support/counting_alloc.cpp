/*
 * Counts live blocks and bytes through malloc and free, and fails allocations on demand: once
 * after a budget, or every one after a threshold.
 */
#include "support/counting_alloc.h"

#include <cstdlib>

std::atomic<long> liveBlocks{0};
std::atomic<uint64_t> allocatedBytes{0};
std::atomic<long> allocBudget{-1};
std::atomic<long> allocFailAfter{-1};

void* countingAlloc(size_t n) {
  const long budget = allocBudget.load();
  if (budget == 0) {
    allocBudget = -1;
    return nullptr;
  }
  if (budget > 0) --allocBudget;
  long left = allocFailAfter.load();
  // The compare-exchange loop lets concurrent callers each take exactly one allocation from
  // allocFailAfter.
  while (left >= 0) {
    if (left == 0) return nullptr;
    if (allocFailAfter.compare_exchange_weak(left, left - 1)) break;
  }
  void* p = std::malloc(n);
  if (p != nullptr) {
    ++liveBlocks;
    allocatedBytes += n;
  }
  return p;
}

void countingFree(void* p) {
  if (p != nullptr) --liveBlocks;
  std::free(p);
}
