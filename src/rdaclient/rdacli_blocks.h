// The process-wide set of live control blocks of the RDA client. A handle
// passed to an rda_cli* call is trusted only when it is in the set: a freed
// block, or any other pointer, is refused without a read of its memory.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/liveset.h"

// Enters a block (its tag already written): 1, or 0 when memory is short.
int32_t RDA_cliLinkBlock(const void* block);
// Takes a block out before it is freed.
void RDA_cliUnlinkBlock(const void* block);
// True when `block` is live and carries `tag`.
bool RDA_cliIsLiveBlock(const void* block, uint32_t tag);
// As RDA_cliIsLiveBlock; `changes` gets the set's count of changes the
// answer holds at, for RDA_cliBlocksUnchanged.
bool RDA_cliIsLiveBlockAt(const void* block, uint32_t tag, uint64_t* changes);
// The set once it exists (NULL before the first block is entered), for the
// inline check below.
extern std::atomic<const LiveSet*> gRdaCliLiveBlocks;
// No block entered or taken out since `changes`: an answer of
// RDA_cliIsLiveBlockAt given then still holds (one word read, no look-up).
[[gnu::always_inline]] inline bool RDA_cliBlocksUnchanged(uint64_t changes) {
  const LiveSet* set = gRdaCliLiveBlocks.load(std::memory_order_acquire);
  return set != nullptr && set->unchangedSince(changes);
}

// Around a fork: the set's lock held across it by the forking thread, and
// given back in both processes.
void RDA_cliBlocksHoldForFork();
void RDA_cliBlocksReleaseAfterFork();

// The block as its type when live with `tag`, else NULL.
template <class Block>
Block* RDA_cliBlock(Block* block, uint32_t tag) {
  return RDA_cliIsLiveBlock(block, tag) ? block : nullptr;
}
