#include "src/rdaclient/rdacli_blocks.h"

#include "common/liveset.h"

std::atomic<const LiveSet*> gRdaCliLiveBlocks{nullptr};

namespace {

using Blocks = LiveSet;

Blocks& liveBlocks() {
  // Outlives every static destructor that may still free a block.
  static auto* set = [] {
    auto* made = new Blocks;
    gRdaCliLiveBlocks.store(made, std::memory_order_release);
    return made;
  }();
  return *set;
}

// Every block begins with two ring links and its tag.
struct BlockHead {
  void* next;
  void* prev;
  uint32_t tag;
};

}  // namespace

int32_t RDA_cliLinkBlock(const void* block) {
  if (block == nullptr) return 0;
  return liveBlocks().add(block, 1) ? 1 : 0;
}

void RDA_cliUnlinkBlock(const void* block) { liveBlocks().remove(block); }

bool RDA_cliIsLiveBlock(const void* block, uint32_t tag) {
  // The tag is read from the block, once it is known to be live: a block
  // being freed has its tag changed before it leaves the set.
  return liveBlocks().has(block, Blocks::kAnyKind) && static_cast<const BlockHead*>(block)->tag == tag;
}

bool RDA_cliIsLiveBlockAt(const void* block, uint32_t tag, uint64_t* changes) {
  return liveBlocks().has(block, Blocks::kAnyKind, changes) && static_cast<const BlockHead*>(block)->tag == tag;
}


void RDA_cliBlocksHoldForFork() { liveBlocks().holdForFork(); }

void RDA_cliBlocksReleaseAfterFork() { liveBlocks().releaseAfterFork(); }
