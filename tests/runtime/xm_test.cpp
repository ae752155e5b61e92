#include "src/runtime/xm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

#include "support/counting_alloc.h"
#include "support/recordset.h"

namespace {


// A record set with an XM root tree, and XM's allocations counted.
class Xm : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    xm_shutdown();  // start the root again under the counting hooks
    xm_setDefaultAlloc(countingAlloc, countingFree);
    liveBlocks = 0;
    ASSERT_NE(xm_init(), nullptr);
    root = getXmTLS(0)->rootTree;
  }
  void TearDown() override {
    xm_shutdown();
    EXPECT_EQ(liveBlocks.load(), 0) << "blocks left after the root was released";
    xm_setDefaultAlloc(XM_malloc, XM_free);
    giEnablePaging = 1;
    giXmPageSize = 16384;
    giXmKeptPagesMax = 64;
    RecordSetTest::TearDown();
  }
  static uint64_t trailerWord(const XmTree* t, const uint8_t* page, uint64_t capacity, int i) {
    (void)t;
    uint64_t w = 0;
    std::memcpy(&w, page + capacity + 8 * i, sizeof w);
    return w;
  }
  static bool isMemberOf(const XmTree* tree, const void* user) {
    const XmLink* want = &xm_header(const_cast<void*>(user))->link;
    for (const XmLink* l = tree->children.next; l != &tree->children; l = l->next)
      if (l == want) return true;
    return false;
  }
  XmTree* root = nullptr;
};

TEST_F(Xm, PagePiecesAreAlignedAndTheFirstRequestIsRounded) {
  XmTree* t = _xm_allocTree(nullptr);
  auto* p1 = static_cast<uint8_t*>(xm_allocItemFromPage(t, 10, 1));
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(t->page, p1);
  EXPECT_EQ(t->pageCapacity, 16360u);
  EXPECT_EQ(trailerWord(t, p1, 16360, 0), 16360u);
  EXPECT_EQ(trailerWord(t, p1, 16360, 1), 0u);
  EXPECT_EQ(trailerWord(t, p1, 16360, 2), 0u);
  EXPECT_EQ(xm_allocItemFromPage(t, 10, 1), p1 + 16);
  EXPECT_EQ(xm_allocItemFromPage(t, 10, 1), p1 + 32);

  auto* big = static_cast<uint8_t*>(xm_allocItemFromPage(t, 20000, 0));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(t->pageCapacity, 20000u);
  EXPECT_EQ(t->page, big);
  EXPECT_EQ(trailerWord(t, p1, 16360, 1), 20000u);
  EXPECT_EQ(trailerWord(t, p1, 16360, 2), reinterpret_cast<uintptr_t>(big));
  EXPECT_EQ(trailerWord(t, big, 20000, 0), 20000u);
  // The full page's tail is never searched again: the next piece opens a page.
  auto* after = static_cast<uint8_t*>(xm_allocItemFromPage(t, 8, 0));
  EXPECT_EQ(t->page, after);
  EXPECT_EQ(t->pageCapacity, 16360u);
  EXPECT_EQ(trailerWord(t, big, 20000, 2), reinterpret_cast<uintptr_t>(after));
  _xm_freeTree(t);
}

TEST_F(Xm, PagingOffFallsBackToHeadedItemsAndStaysOff) {
  giEnablePaging = 0;
  XmTree* t = _xm_allocTree(root);
  giEnablePaging = 1;
  xm_enableOrDisablePageAllocation(t, 1);
  EXPECT_EQ(t->paging, 0);
  void* p = xm_allocItemFromPage(t, 10, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(xm_getParentOfItem(p), t);
  EXPECT_EQ(t->page, nullptr);

  XmTree* on = _xm_allocTree(root);
  xm_enableOrDisablePageAllocation(on, 0);
  EXPECT_EQ(on->paging, 0);
  _xm_freeTree(t);
  _xm_freeTree(on);
}

TEST_F(Xm, ReleasingATreeHandsStillHeldItemsToTheRoot) {
  XmTree* t = _xm_allocTree(root);
  void* shared = _xm_allocItem(t, 32, XM_ZERO);
  void* own = _xm_allocItem(t, 32, 0);
  (void)own;
  xm_addReferenceItem(shared);
  EXPECT_EQ(xm_header(shared)->refCount, 2u);
  const long before = liveBlocks.load();
  _xm_freeTree(t);
  EXPECT_EQ(liveBlocks.load(), before - 2);  // the tree and its own item
  EXPECT_EQ(xm_header(shared)->refCount, 1u);
  EXPECT_EQ(xm_getParentOfItem(shared), root);
  EXPECT_TRUE(isMemberOf(root, shared));
  _xm_freeItem(shared);
  EXPECT_EQ(liveBlocks.load(), before - 3);
}

TEST_F(Xm, ReferencedTreeKeepsItsStructureUntilTheLastRelease) {
  XmTree* t = _xm_allocTree(root);
  XmTree* sub = _xm_allocTree(t);
  void* a = _xm_allocItem(sub, 8, 0);
  xm_addReferenceTree(t);
  EXPECT_EQ(t->hdr.refCount, 2u);
  EXPECT_EQ(sub->hdr.refCount, 2u);
  EXPECT_EQ(xm_header(a)->refCount, 2u);
  const long before = liveBlocks.load();
  _xm_freeTree(t);
  EXPECT_EQ(liveBlocks.load(), before);
  EXPECT_EQ(xm_header(a)->refCount, 1u);
  EXPECT_EQ(xm_getParentOfItem(a), sub);
  _xm_freeTree(t);
  EXPECT_EQ(liveBlocks.load(), before - 3);
}

TEST_F(Xm, ShutdownFreesEverythingWhateverTheCounts) {
  XmTree* t = _xm_allocTree(nullptr);  // hangs under the root
  XmTree* sub = _xm_allocTree(t);
  void* held = _xm_allocItem(sub, 100, 0);
  xm_addReferenceItem(held);
  xm_addReferenceItem(held);
  xm_addReferenceTree(sub);
  _xm_allocItem(nullptr, 10, 0);
  xm_allocItemFromPage(t, 100, 0);
  _xm_freeTree(t);  // sub and held now belong to the root
  EXPECT_TRUE(isMemberOf(root, held) || xm_getParentOfItem(held) == sub);
  xm_shutdown();
  EXPECT_EQ(liveBlocks.load(), 0);
  EXPECT_EQ(getXmTLS(0)->rootTree, nullptr);
}

TEST_F(Xm, RootOfTreeStopsBelowTheThreadRoot) {
  XmTree* top = _xm_allocTree(root);
  XmTree* mid = _xm_allocTree(top);
  XmTree* leaf = _xm_allocTree(mid);
  void* item = _xm_allocItem(leaf, 4, 0);
  EXPECT_EQ(xm_getRootOfTree(top), top);
  EXPECT_EQ(xm_getRootOfTree(leaf), top);
  EXPECT_EQ(xm_getRootOfItem(item), top);
  XmTree* loose = _xm_allocTree(nullptr);
  EXPECT_EQ(xm_getParentOfTree(loose), nullptr);
  EXPECT_EQ(xm_getRootOfTree(loose), loose);
  void* rootItem = _xm_allocItem(root, 4, 0);
  EXPECT_EQ(xm_getRootOfItem(rootItem), nullptr);  // an item, not a tree
  _xm_freeTree(top);
  _xm_freeTree(loose);
  _xm_freeItem(rootItem);
}

TEST_F(Xm, ItemWithTreeGoesWithItsTree) {
  void* p = _xm_allocItemWithTree(64, XM_ZERO);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(p)[63], 0);
  XmTree* t = xm_getRootOfItem(p);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(xm_getParentOfItem(p), t);
  const long before = liveBlocks.load();
  _xm_freeTree(t);
  EXPECT_EQ(liveBlocks.load(), before - 2);
}

TEST_F(Xm, ReallocKeepsTheCountAndTheSmallerContent) {
  XmTree* t = _xm_allocTree(root);
  auto* p = static_cast<char*>(_xm_allocItem(t, 16, 0));
  std::memcpy(p, "abcdefghijklmnop", 16);
  xm_addReferenceItem(p);
  xm_addReferenceItem(p);
  auto* q = static_cast<char*>(_xm_reallocItem(p, 16, 4));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
  EXPECT_EQ(xm_header(q)->refCount, 3u);
  EXPECT_EQ(xm_getParentOfItem(q), t);
  auto* r = static_cast<char*>(_xm_reallocItem(q, 4, 4096));
  EXPECT_EQ(std::memcmp(r, "abcd", 4), 0);
  _xm_freeTree(t);
}

TEST_F(Xm, MovesRelinkItemsAndTrees) {
  XmTree* a = _xm_allocTree(root);
  XmTree* b = _xm_allocTree(root);
  void* p = _xm_allocItem(a, 8, 0);
  _xm_moveItem(p, b);
  EXPECT_EQ(xm_getParentOfItem(p), b);
  EXPECT_TRUE(isMemberOf(b, p));
  EXPECT_FALSE(isMemberOf(a, p));
  _xm_moveTree(a, b);
  EXPECT_EQ(xm_getParentOfTree(b), a);
  EXPECT_EQ(xm_getRootOfItem(p), a);
  _xm_moveTree(nullptr, b);
  EXPECT_EQ(xm_getParentOfTree(b), root);
  _xm_moveItem(p, nullptr);  // detached: freed on its own
  EXPECT_EQ(xm_getParentOfItem(p), nullptr);
  _xm_freeItem(p);
  _xm_freeTree(a);
  _xm_freeTree(b);
}

TEST_F(Xm, UserMemoryTreeKeepsItsChildren) {
  XmTree* t = _xm_allocTree(root);
  t->hdr.flags |= XM_USERMEM;
  EXPECT_EQ(xm_isUserMem(t), 1);
  void* p = _xm_allocItem(t, 8, 0);
  xm_addReferenceItem(p);
  _xm_freeTree(t);
  // Not released with the tree: the root tree holds it now.
  EXPECT_EQ(xm_header(p)->refCount, 2u);
  EXPECT_EQ(xm_getParentOfItem(p), root);
  EXPECT_TRUE(isMemberOf(root, p));
}

// A user-memory tree is still a tree to the release of the tree that holds
// it: it goes with its parent, and its children go to the root tree.
TEST_F(Xm, UserMemoryTreeNestedInATreeGoesWithItsParent) {
  XmTree* parent = _xm_allocTree(root);
  XmTree* user = _xm_allocTree(parent);
  user->hdr.flags |= XM_USERMEM;
  void* kept = _xm_allocItem(user, 8, 0);
  _xm_allocItem(parent, 8, 0);
  _xm_freeTree(parent);
  EXPECT_EQ(xm_getParentOfItem(kept), root);
  EXPECT_TRUE(isMemberOf(root, kept));
  EXPECT_EQ(liveBlocks.load(), 2) << "root and the user tree's child";
  // The root's list holds nothing of the released trees.
  for (XmLink* l = root->children.next; l != &root->children; l = l->next)
    EXPECT_EQ(reinterpret_cast<XmItem*>(l), xm_header(kept));
}

TEST_F(Xm, ShutdownReleasesAUserMemoryTreeUnderTheRoot) {
  XmTree* user = _xm_allocTree(nullptr);  // hangs under the root, parent NULL
  user->hdr.flags |= XM_USERMEM;
  _xm_allocItem(user, 8, 0);
  XmTree* inner = _xm_allocTree(user);
  inner->hdr.flags |= XM_USERMEM;
  _xm_allocItem(inner, 8, 0);
  xm_addReferenceTree(user);  // held twice: shutdown still frees it all
  xm_shutdown();
  EXPECT_EQ(liveBlocks.load(), 0);
  ASSERT_NE(xm_init(), nullptr);
}

TEST_F(Xm, AllocationFailureReturnsNullAndLinksNothing) {
  xm_setDefaultTaskAlloc([](size_t) -> void* { return nullptr; }, [](void*) {});
  EXPECT_EQ(_xm_allocTree(root), nullptr);
  EXPECT_EQ(_xm_allocItem(root, 8, 0), nullptr);
  EXPECT_EQ(_xm_allocItemWithTree(8, 0), nullptr);
  xm_setDefaultTaskAlloc(nullptr, nullptr);
  EXPECT_EQ(root->children.next, &root->children);
  XmTree* t = _xm_allocTree(root);
  ASSERT_NE(xm_allocItemFromPage(t, 8, 0), nullptr);
  xm_setDefaultTaskAlloc([](size_t) -> void* { return nullptr; }, [](void*) {});
  EXPECT_EQ(xm_allocItemFromPage(t, 20000, 0), nullptr);
  xm_setDefaultTaskAlloc(nullptr, nullptr);
  EXPECT_NE(xm_allocItemFromPage(t, 8, 0), nullptr);  // the old page is still used
  _xm_freeTree(t);
}

// A tree that keeps its pages, with one page of the standard size filled
// with `fill`; the page is returned.
uint8_t* keepingTreeWithPage(XmTree** tree, uint8_t fill) {
  *tree = _xm_allocTree(nullptr);
  xm_keepReleasedPages(*tree);
  auto* page = static_cast<uint8_t*>(xm_allocItemFromPage(*tree, 16000, 0));
  if (page != nullptr) std::memset(page, fill, 16360);
  return page;
}

TEST_F(Xm, ReleasedPagesOfAKeepingTreeGoToTheNextOneWithinTheLimit) {
  giXmKeptPagesMax = 2;
  XmTree* t = nullptr;
  uint8_t* first = keepingTreeWithPage(&t, 0xAB);
  XmTree* sub = _xm_allocTree(t);  // trees made below keep their pages too
  auto* inSub = static_cast<uint8_t*>(xm_allocItemFromPage(sub, 16000, 0));
  ASSERT_NE(xm_allocItemFromPage(t, 16000, 0), nullptr);  // released third: beyond the limit
  ASSERT_NE(xm_allocItemFromPage(t, 20000, 0), nullptr);  // larger than a page: never kept
  ASSERT_NE(inSub, nullptr);
  std::memset(inSub, 0xCD, 16360);
  EXPECT_EQ(liveBlocks.load(), 7);  // root, two trees, four pages
  _xm_freeTree(t);
  EXPECT_EQ(liveBlocks.load(), 3) << "root and the first two pages released kept";
  ASSERT_EQ(getXmTLS(0)->keptCount, 2u);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_TRUE(__asan_address_is_poisoned(first + 100));
  EXPECT_TRUE(__asan_address_is_poisoned(inSub)) << "the data may not be touched";
  // Their headers link the kept pages and stay readable, so that the leak
  // checker, which follows no pointer held in poisoned memory, finds every
  // page kept (with the headers poisoned, the second page was reported).
  EXPECT_FALSE(__asan_address_is_poisoned(xm_header(inSub)));
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif

  // The next keeping tree takes them in turn, zero-filled as asked, with a
  // fresh trailer; a tree that does not keep its pages gets fresh ones.
  XmTree* u = _xm_allocTree(root);
  xm_keepReleasedPages(u);
  XmTree* plain = _xm_allocTree(root);
  std::vector<uint8_t*> reused;
  for (int i = 0; i < 2; ++i) {
    auto* p = static_cast<uint8_t*>(xm_allocItemFromPage(u, 16000, XM_ZERO));
    ASSERT_TRUE(p == first || p == inSub);
    EXPECT_EQ(xm_getParentOfItem(p), u);
    for (int k = 0; k < 16000; ++k) ASSERT_EQ(p[k], 0) << k;
    EXPECT_EQ(trailerWord(u, p, 16360, 0), 16360u);
    EXPECT_EQ(trailerWord(u, p, 16360, 2), 0u);
    reused.push_back(p);
  }
  EXPECT_NE(reused[0], reused[1]);
  EXPECT_EQ(getXmTLS(0)->keptCount, 0u);
  EXPECT_EQ(liveBlocks.load(), 5);
  ASSERT_NE(xm_allocItemFromPage(plain, 16000, 0), nullptr);
  EXPECT_EQ(liveBlocks.load(), 6);
  _xm_freeTree(plain);
  EXPECT_EQ(liveBlocks.load(), 4) << "a tree that does not keep gives its page back";
  EXPECT_EQ(getXmTLS(0)->keptCount, 0u);
  _xm_freeTree(u);
  EXPECT_EQ(getXmTLS(0)->keptCount, 2u);
  xm_releaseKeptPages();
  EXPECT_EQ(liveBlocks.load(), 1);
  EXPECT_EQ(getXmTLS(0)->keptCount, 0u);
}

// Pages come back dirty from the thread's kept ones; what a piece asks of
// them is what it gets: zeroed when it asks, and zeroed too on a page that
// was asked for zeroed.
TEST_F(Xm, PiecesAskedZeroedAreZeroOnAReusedPage) {
  XmTree* t = nullptr;
  ASSERT_NE(keepingTreeWithPage(&t, 0xAB), nullptr);
  _xm_freeTree(t);
  ASSERT_EQ(getXmTLS(0)->keptCount, 1u);

  XmTree* u = _xm_allocTree(nullptr);
  xm_keepReleasedPages(u);
  ASSERT_NE(xm_allocItemFromPage(u, 100, 0), nullptr);  // takes the dirty page, unzeroed
  EXPECT_EQ(getXmTLS(0)->keptCount, 0u);
  auto* asked = static_cast<uint8_t*>(xm_allocItemFromPage(u, 300, XM_ZERO));
  ASSERT_NE(asked, nullptr);
  for (int k = 0; k < 300; ++k) ASSERT_EQ(asked[k], 0) << k;
  std::memset(asked, 0xEE, 300);
  _xm_freeTree(u);

  XmTree* v = _xm_allocTree(nullptr);
  xm_keepReleasedPages(v);
  auto* first = static_cast<uint8_t*>(xm_allocItemFromPage(v, 40, XM_ZERO));
  auto* second = static_cast<uint8_t*>(xm_allocItemFromPage(v, 500, 0));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, first + 40);
  for (int k = 0; k < 40; ++k) ASSERT_EQ(first[k], 0) << k;
  for (int k = 0; k < 500; ++k) ASSERT_EQ(second[k], 0) << "a page asked for zeroed: " << k;
  _xm_freeTree(v);
  xm_releaseKeptPages();
}

TEST_F(Xm, KeptPagesOfAnotherSizeAreFreedNotReused) {
  XmTree* t = nullptr;
  ASSERT_NE(keepingTreeWithPage(&t, 0xAB), nullptr);
  _xm_freeTree(t);
  ASSERT_EQ(getXmTLS(0)->keptCount, 1u);
  giXmPageSize = 8192;
  XmTree* u = _xm_allocTree(nullptr);
  xm_keepReleasedPages(u);
  ASSERT_NE(xm_allocItemFromPage(u, 8, XM_ZERO), nullptr);
  EXPECT_EQ(u->pageCapacity, 8168u);
  EXPECT_EQ(getXmTLS(0)->keptCount, 0u);
  EXPECT_EQ(liveBlocks.load(), 3);  // root, the tree and its new page
  giXmPageSize = 16384;
  _xm_freeTree(u);
  EXPECT_EQ(getXmTLS(0)->keptCount, 0u) << "a page of the old size is not kept either";
  EXPECT_EQ(liveBlocks.load(), 1);
}

TEST_F(Xm, ShutdownFreesTheKeptPagesAndAReleasedRootsTreesPages) {
  XmTree* t = nullptr;
  ASSERT_NE(keepingTreeWithPage(&t, 0xAB), nullptr);
  XmTree* u = nullptr;
  ASSERT_NE(keepingTreeWithPage(&u, 0xCD), nullptr);
  _xm_freeTree(t);
  EXPECT_EQ(getXmTLS(0)->keptCount, 1u);
  xm_shutdown();  // u goes with the root, and its page with the kept one
  EXPECT_EQ(liveBlocks.load(), 0);
  EXPECT_EQ(getXmTLS(0)->keptCount, 0u);
  ASSERT_NE(xm_init(), nullptr);
}

// XM's own allocator: released trees and items of the common sizes are kept
// by the thread's record for its next allocation of the same size class.
class XmKept : public RecordSetTest {
 protected:
  void SetUp() override {
    RecordSetTest::SetUp();
    xm_shutdown();
    ASSERT_NE(xm_init(), nullptr);
  }
  void TearDown() override {
    xm_shutdown();
    for (uint8_t n : getXmTLS(0)->keptBlockCount) EXPECT_EQ(n, 0) << "kept blocks left after the shutdown";
    ASSERT_NE(xm_init(), nullptr);
    RecordSetTest::TearDown();
  }
  static uint32_t keptTotal() {
    uint32_t n = 0;
    for (uint8_t k : getXmTLS(0)->keptBlockCount) n += k;
    return n;
  }
};

TEST_F(XmKept, ReleasedBlocksComeBackToTheSameSizeWithinTheLimit) {
  XmTree* t = _xm_allocTree(nullptr);
  std::vector<void*> items;
  for (int i = 0; i < 10; ++i) {
    items.push_back(_xm_allocItem(t, 100, 0));
    std::memset(items.back(), 0xAB, 100);
  }
  void* tree = t;
  _xm_freeTree(t);
  EXPECT_EQ(keptTotal(), 9u) << "eight items of one size and the tree";

  // The same sizes take them again, dirty unless asked zeroed; another
  // size does not.
  void* other = _xm_allocItem(nullptr, 600, 0);
  EXPECT_EQ(std::find(items.begin(), items.end(), other), items.end());
  XmTree* u = _xm_allocTree(nullptr);
  EXPECT_EQ(static_cast<void*>(u), tree);
  // The first eight released are the ones kept, the newest first.
  for (int i = 0; i < 10; ++i) {
    auto* p = static_cast<uint8_t*>(_xm_allocItem(u, i % 2 == 0 ? 100 : 97, XM_ZERO));
    ASSERT_NE(p, nullptr);
    if (i < 8) {
      EXPECT_EQ(p, items[7 - i]) << i;
    }
    for (int k = 0; k < 97; ++k) ASSERT_EQ(p[k], 0) << k;
    EXPECT_EQ(xm_getParentOfItem(p), u);
  }
  EXPECT_EQ(keptTotal(), 0u);
  _xm_freeItem(other);
  _xm_freeTree(u);
  xm_releaseKeptPages();
  EXPECT_EQ(keptTotal(), 0u);
}

// Blocks of the large classes (up to some 16 KiB) are kept two of each:
// each size takes back one of its own class, the last released first, and
// a block larger than the largest class is not kept.
TEST_F(XmKept, LargeBlocksAreKeptTwoOfEachClass) {
  const uint64_t sizes[] = {2000, 4000, 8000, 16000};
  XmTree* t = _xm_allocTree(nullptr);
  std::vector<void*> items[std::size(sizes)];
  for (size_t k = 0; k < std::size(sizes); ++k)
    for (int i = 0; i < 3; ++i) {
      items[k].push_back(_xm_allocItem(t, sizes[k], 0));
      ASSERT_NE(items[k].back(), nullptr);
    }
  ASSERT_NE(_xm_allocItem(t, 20000, 0), nullptr);
  _xm_freeTree(t);
  EXPECT_EQ(keptTotal(), 1u + 2u * std::size(sizes)) << "the tree, and two blocks of each large class";
  std::vector<void*> again;
  for (size_t k = 0; k < std::size(sizes); ++k) {
    again.push_back(_xm_allocItem(nullptr, sizes[k], 0));
    EXPECT_EQ(again.back(), items[k][1]) << sizes[k];
    again.push_back(_xm_allocItem(nullptr, sizes[k] - 100, 0));
    EXPECT_EQ(again.back(), items[k][0]) << sizes[k];
  }
  EXPECT_EQ(keptTotal(), 1u);
  for (void* p : again) _xm_freeItem(p);
}

#if defined(__SANITIZE_ADDRESS__)
// A kept block cannot be touched but for the link that holds it, and a
// block handed out again is addressable only as far as it was asked: a
// write past an item is still caught though its block is of a larger class.
TEST_F(XmKept, AKeptBlockAndWhatLiesBeyondAnItemAreUnaddressable) {
  auto* p = static_cast<uint8_t*>(_xm_allocItem(nullptr, 37, 0));
  EXPECT_FALSE(__asan_address_is_poisoned(p + 36));
  EXPECT_TRUE(__asan_address_is_poisoned(p + 37));
  _xm_freeItem(p);
  EXPECT_EQ(keptTotal(), 1u);
  EXPECT_TRUE(__asan_address_is_poisoned(p));
  EXPECT_FALSE(__asan_address_is_poisoned(xm_header(p)));
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  auto* q = static_cast<uint8_t*>(_xm_allocItem(nullptr, 44, 0));
  ASSERT_EQ(q, p);
  EXPECT_FALSE(__asan_address_is_poisoned(q + 43));
  EXPECT_TRUE(__asan_address_is_poisoned(q + 44));
  _xm_freeItem(q);
}
#endif

// While another allocator is set, blocks are neither kept nor taken from
// what was kept: every block it makes goes back to it.
TEST_F(XmKept, AnotherAllocatorGetsBackEveryBlockItMade) {
  _xm_freeItem(_xm_allocItem(nullptr, 100, 0));
  ASSERT_EQ(keptTotal(), 1u);
  xm_setDefaultAlloc(countingAlloc, countingFree);
  liveBlocks = 0;
  XmTree* t = _xm_allocTree(nullptr);
  for (int i = 0; i < 4; ++i) ASSERT_NE(_xm_allocItem(t, 100, 0), nullptr);
  EXPECT_EQ(liveBlocks.load(), 5);
  _xm_freeTree(t);
  EXPECT_EQ(liveBlocks.load(), 0);
  EXPECT_EQ(keptTotal(), 1u);
  xm_setDefaultAlloc(XM_malloc, XM_free);
}

// Freed memory goes back to the system once much was taken from the heap
// since the last time, not at every release: a statement freed after a
// query by key pays for no trim. Large items and pages both count.
TEST_F(XmKept, FreedMemoryIsGivenBackOnlyAfterMuchWasTaken) {
  XmTree* t = _xm_allocTree(nullptr);
  ASSERT_NE(_xm_allocItem(t, static_cast<uint32_t>(kXmGiveBackAfter), 0), nullptr);
  _xm_freeTree(t);
  EXPECT_EQ(xm_giveBackFreed(), 1) << "after one large item";
  EXPECT_EQ(xm_giveBackFreed(), 0) << "nothing taken since";

  t = _xm_allocTree(nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_NE(xm_allocItemFromPage(t, 100, 0), nullptr);
  _xm_freeTree(t);
  EXPECT_EQ(xm_giveBackFreed(), 0) << "a small tree";

  t = _xm_allocTree(nullptr);
  xm_keepReleasedPages(t);
  // More pages than a thread keeps, so that most are new.
  for (uint64_t n = 0; n < kXmGiveBackAfter + 64 * 16384; n += 16000)
    ASSERT_NE(xm_allocItemFromPage(t, 16000, 0), nullptr);
  _xm_freeTree(t);
  EXPECT_EQ(xm_giveBackFreed(), 1) << "after many pages";
  EXPECT_EQ(xm_giveBackFreed(), 0);
}

TEST(XmInit, NeedsTheThreadRecordAndKeepsAnExistingRoot) {
  ensureProcessMutexes();
  std::thread t([] {
    EXPECT_EQ(xm_init(), nullptr);  // no XmTLS on this thread
    ASSERT_EQ(initXmTLS(), 1);
    void* first = xm_init();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, getXmTLS(0)->rootTree);
    EXPECT_EQ(xm_init(), getXmTLS(0));  // a root existed
    xm_shutdown();
    EXPECT_EQ(getXmTLS(0)->rootTree, nullptr);
    removeXmTLS();
  });
  t.join();
}

TEST(XmConcurrency, RecordSetsOnSeveralThreadsWorkInParallel) {
  ensureProcessMutexes();
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&failures, n] {
      if (QvCreateAllTLS() != 1 || xm_init() == nullptr) {
        ++failures;
        return;
      }
      for (int round = 0; round < 200; ++round) {
        XmTree* t = _xm_allocTree(nullptr);
        for (int i = 0; i < 20; ++i) {
          auto* v = static_cast<int*>(xm_allocItemFromPage(t, 4 + i, 0));
          auto* w = static_cast<int*>(_xm_allocItem(t, 16, XM_ZERO));
          if (v == nullptr || w == nullptr) ++failures;
          else *v = n;
        }
        QvSetOsiError(n * 1000 + round);
        if (QvGetOsiError() != n * 1000 + round) ++failures;
        if (getXmTLS(0)->ownerThreadId != QvGetThreadId()) ++failures;
        QvCheckAndWaitForSingleObject(hSerializeGlobalMutex);
        QvCheckAndWaitForSingleObject(hSerializeGlobalMutex);
        QvCheckAndReleaseMutex(hSerializeGlobalMutex);
        QvCheckAndReleaseMutex(hSerializeGlobalMutex);
        _xm_freeTree(t);
      }
      xm_shutdown();
      QvRemoveAllTLS();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
