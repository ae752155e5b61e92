#include "src/runtime/xm.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/qvpoison.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A page that its thread may keep when it is released: one of the standard
// capacity made in a tree that keeps its pages. The capacity, in units of 8
// octets, is held in the upper half of the flags.
constexpr uint32_t kPageMark = 256;
constexpr uint32_t kPageCapShift = 16;
constexpr uint64_t kPageCapMax = uint64_t{0xFFFF} << 3;

void linkInit(XmLink* l) { l->next = l->prev = l; }

void linkUnlink(XmLink* l) {
  l->prev->next = l->next;
  l->next->prev = l->prev;
  linkInit(l);
}

void linkAppend(XmLink* head, XmLink* l) {
  l->prev = head->prev;
  l->next = head;
  head->prev->next = l;
  head->prev = l;
}

// The link is the header's first member, and the header the tree's.
XmItem* fromLink(XmLink* l) { return reinterpret_cast<XmItem*>(l); }
XmTree* asTree(XmItem* h) { return reinterpret_cast<XmTree*>(h); }

// Octets taken from the heap since free memory was last given back; every
// thread adds to it, so it is shared.
std::atomic<uint64_t> gTakenSinceGiveBack{0};

void noteTaken(size_t n) { gTakenSinceGiveBack.fetch_add(n, std::memory_order_relaxed); }

void* rawAlloc(size_t n) {
  noteTaken(n);
  return XM_defaultTaskAlloc != nullptr ? XM_defaultTaskAlloc(n) : XM_defaultAlloc(n);
}

void rawFree(void* p) {
  if (XM_defaultTaskFree != nullptr) XM_defaultTaskFree(p);
  else XM_defaultFree(p);
}

// The calling thread's record. Lookups run inside the trace manager too, so
// they never trace. Each allocation and each release looks it up once and
// hands it down.
XmTLS* ownRecord() { return gXmTLS.getOwn(0, false); }

XmTree* rootOf(const XmTLS* x) { return x != nullptr ? x->rootTree : nullptr; }
XmTree* rootTree() { return rootOf(ownRecord()); }

uint64_t pageBlockSize(uint64_t capacity) { return sizeof(XmItem) + capacity + XM_PAGE_TRAILER; }
uint64_t markedCapacity(const XmItem* h) { return static_cast<uint64_t>(h->flags >> kPageCapShift) << 3; }

// Capacity of a page of the configured size.
uint64_t standardCapacity() {
  const uint64_t pageSize = giXmPageSize > 0 ? static_cast<uint64_t>(giXmPageSize) : 16384;
  return pageSize > XM_PAGE_TRAILER ? (pageSize - XM_PAGE_TRAILER) & ~uint64_t{7} : 0;
}

// Holds a released page for reuse by the calling thread; false when it is
// not to be kept (the thread keeps enough, or the page size has changed).
bool keepPage(XmItem* h, XmTLS* x) {
  const uint64_t capacity = markedCapacity(h);
  if (x == nullptr || giXmKeptPagesMax <= 0 || x->keptCount >= static_cast<uint32_t>(giXmKeptPagesMax) ||
      capacity != standardCapacity())
    return false;
  linkUnlink(&h->link);
  h->flags |= XM_RELEASED;
  h->owner = nullptr;
  h->link.next = reinterpret_cast<XmLink*>(x->keptPages);
  x->keptPages = h;
  ++x->keptCount;
  // The header stays addressable: it links the kept pages, and the leak
  // checker does not follow pointers held in poisoned memory.
  qvPoison(reinterpret_cast<uint8_t*>(h) + sizeof(XmItem), pageBlockSize(capacity) - sizeof(XmItem));
  return true;
}

// The calling thread's last kept page, addressable again; NULL when none.
XmItem* popKeptPage() {
  XmTLS* x = gXmTLS.getOwn(0, false);
  if (x == nullptr || x->keptPages == nullptr) return nullptr;
  XmItem* h = x->keptPages;
  x->keptPages = reinterpret_cast<XmItem*>(h->link.next);
  --x->keptCount;
  qvUnpoison(h, pageBlockSize(markedCapacity(h)));
  return h;
}

// A kept page of `capacity`, its header still to be set up; NULL when there
// is none. Pages of another capacity found on the way are freed.
XmItem* takeKeptPage(uint64_t capacity) {
  while (XmItem* h = popKeptPage()) {
    if (markedCapacity(h) == capacity) return h;
    rawFree(h);
  }
  return nullptr;
}

// Released trees and items of the common sizes, kept by the releasing
// thread's record for its next allocation of the same class: every unit
// of every layer makes and releases a handful of trees and items of the
// same few sizes, more of one size than the heap's per-thread lists hold,
// so the heap would otherwise sort each release into its bins and split a
// chunk again at the next request. A block of a class is allocated at its
// class's size; the class, 1 to kXmBlockClasses, is held in the upper half
// of the header's flags (a page's mark holds its capacity there instead).
// Only blocks of the default allocator are kept, and only while it is the
// default. Under AddressSanitizer the part of a block beyond what was asked
// is unaddressable, and a kept block wholly but its link.
constexpr uint32_t kBlockClassShift = 16;
constexpr uint64_t kLargeClassSize[] = {2176, 4224, 8320, 16512};
constexpr uint32_t kSmallClassKept = 8;
constexpr uint32_t kLargeClassKept = 2;

// 16-octet steps up to 256, 64-octet steps up to 1152, then the large sizes.
uint32_t blockClass(uint64_t n) {
  if (n <= 256) return static_cast<uint32_t>((n + 15) >> 4);
  if (n <= 1152) return 16 + static_cast<uint32_t>((n - 256 + 63) >> 6);
  for (uint32_t i = 0; i < std::size(kLargeClassSize); ++i)
    if (n <= kLargeClassSize[i]) return 31 + i;
  return 0;
}

uint64_t classSize(uint32_t c) {
  if (c <= 16) return uint64_t{c} << 4;
  if (c <= 30) return 256 + uint64_t{c - 16} * 64;
  return kLargeClassSize[c - 31];
}

static_assert(31 + std::size(kLargeClassSize) - 1 == kXmBlockClasses, "one list per class");

uint32_t classOf(const XmItem* h) { return (h->flags & kPageMark) != 0 ? 0 : h->flags >> kBlockClassShift; }

// Whether the allocation and release functions are XM's own, as the
// setters last left them.
bool gDefaultAllocator = true;
bool gDefaultRelease = true;

bool defaultAllocator() { return gDefaultAllocator; }
bool defaultRelease() { return gDefaultRelease; }

void noteAllocators() {
  gDefaultAllocator = XM_defaultTaskAlloc == nullptr && XM_defaultAlloc == XM_malloc;
  gDefaultRelease = XM_defaultTaskFree == nullptr && XM_defaultFree == XM_free;
}

// A block of `n` octets for a tree or an item, `x` the calling thread's
// record or NULL; `*cls` is set to its class, 0 when it is of no class
// (freed as it came).
XmItem* allocBlock(uint64_t n, uint32_t* cls, XmTLS* x) {
  *cls = 0;
  const uint32_t c = defaultAllocator() ? blockClass(n) : 0;
  if (c == 0 || x == nullptr) return static_cast<XmItem*>(rawAlloc(static_cast<size_t>(n)));
  XmItem* h = x->keptBlocks[c - 1];
  if (h != nullptr) {
    qvUnpoison(h, classSize(c));
    x->keptBlocks[c - 1] = reinterpret_cast<XmItem*>(h->link.next);
    --x->keptBlockCount[c - 1];
  } else {
    noteTaken(static_cast<size_t>(classSize(c)));
    h = static_cast<XmItem*>(XM_malloc(static_cast<size_t>(classSize(c))));
    if (h == nullptr) return nullptr;
  }
  qvPoison(reinterpret_cast<uint8_t*>(h) + n, classSize(c) - n);
  *cls = c;
  return h;
}

// Frees a tree's or an item's block, or keeps it for its class in `x`, the
// calling thread's record (NULL: none).
void releaseRaw(XmItem* h, XmTLS* x) {
  const uint32_t c = classOf(h);
  const uint32_t most = c > 30 ? kLargeClassKept : kSmallClassKept;
  if (c == 0 || x == nullptr || !defaultRelease() || x->keptBlockCount[c - 1] >= most) {
    if (c != 0) qvUnpoison(h, classSize(c));
    rawFree(h);
    return;
  }
  h->link.next = reinterpret_cast<XmLink*>(x->keptBlocks[c - 1]);
  x->keptBlocks[c - 1] = h;
  ++x->keptBlockCount[c - 1];
  qvUnpoison(h, classSize(c));
  qvPoison(reinterpret_cast<uint8_t*>(h) + sizeof(XmLink*), classSize(c) - sizeof(XmLink*));
}

void releaseBlock(XmItem* h, XmTLS* x) {
  if ((h->flags & kPageMark) != 0 && keepPage(h, x)) return;
  linkUnlink(&h->link);
  h->flags |= XM_RELEASED;
  releaseRaw(h, x);
}

// Hands a member that still has holders to the root tree, or detaches it when
// the thread has none, so that it never points into a released tree.
void rehome(XmItem* h, XmTree* root) {
  linkUnlink(&h->link);
  if (root != nullptr) linkAppend(&root->children, &h->link);
  h->owner = root;
}

// Links the block `h` into `tree` as an item of `size` octets.
void* adoptItem(XmItem* h, XmTree* tree, uint64_t size, uint32_t flags, const XmTLS* x) {
  h->flags = XM_ITEM;
  h->refCount = tree != nullptr ? tree->hdr.refCount : 1;
  h->owner = tree;
  linkInit(&h->link);
  if (tree != nullptr) {
    linkAppend(&tree->children, &h->link);
  } else if (XmTree* root = rootOf(x)) {
    linkAppend(&root->children, &h->link);
  }
  void* user = xm_user(h);
  if ((flags & XM_ZERO) != 0) std::memset(user, 0, static_cast<size_t>(size));
  return user;
}

void* allocItem(XmTree* tree, uint64_t size, uint32_t flags) {
  if (size > UINT32_MAX - sizeof(XmItem)) {
    TM_TRACE(xm_modCB, 9, "src/default", "XM_malloc() Fatal Error. Could not allocate memory. Size=%ld\n",
             static_cast<long>(size));
    return nullptr;
  }
  XmTLS* x = tree == nullptr || defaultAllocator() ? ownRecord() : nullptr;
  uint32_t c = 0;
  XmItem* h = allocBlock(size + sizeof(XmItem), &c, x);
  if (h == nullptr) return nullptr;
  void* user = adoptItem(h, tree, size, flags, x);
  h->flags |= c << kBlockClassShift;
  return user;
}

// A new page item of `capacity` octets and the trailer in `tree`: a kept
// page of the thread when the tree keeps its pages and the capacity is the
// standard one, else a fresh block.
uint8_t* allocPage(XmTree* tree, uint64_t capacity, uint32_t flags) {
  const bool keep =
      (tree->hdr.flags & XM_KEEPPAGES) != 0 && capacity == standardCapacity() && capacity <= kPageCapMax;
  void* page = nullptr;
  if (XmItem* h = keep ? takeKeptPage(capacity) : nullptr)
    page = adoptItem(h, tree, capacity + XM_PAGE_TRAILER, flags, nullptr);
  else page = allocItem(tree, capacity + XM_PAGE_TRAILER, flags);
  if (page != nullptr && keep) {
    // A fresh block may carry a class; a kept page is told by its mark.
    XmItem* h = xm_header(page);
    h->flags = (h->flags & ((1u << kBlockClassShift) - 1)) | kPageMark |
               static_cast<uint32_t>(capacity >> 3) << kPageCapShift;
  }
  return static_cast<uint8_t*>(page);
}

void releaseMember(XmLink* l, bool treeGone, XmTree* root, XmTLS* x);

// `root` is the root tree of `x`, the calling thread's record (NULL: none).
void releaseTree(XmTree* t, XmTree* root, XmTLS* x) {
  const bool gone = --t->hdr.refCount == 0;
  if (gone) linkUnlink(&t->hdr.link);
  if ((t->hdr.flags & XM_USERMEM) != 0) {
    // Its members are not released with it; they must not point into the
    // released block either, so the root tree takes them over.
    if (gone)
      while (t->children.next != &t->children) rehome(fromLink(t->children.next), t == root ? nullptr : root);
  } else {
    if (gone && t == root) {
      // Members handed to the root land at the tail of this very list: keep
      // taking the head until nothing is left, whatever the counts.
      while (t->children.next != &t->children) releaseMember(t->children.next, true, root, x);
    } else {
      for (XmLink* l = t->children.next; l != &t->children;) {
        XmLink* next = l->next;
        releaseMember(l, gone, root, x);
        l = next;
      }
    }
  }
  if (gone) {
    if (t == root) {
      if (x != nullptr) x->rootTree = nullptr;
    }
    t->hdr.flags |= XM_RELEASED;
    releaseRaw(&t->hdr, x);
  }
}

// The kind is told by the tree and item bits alone: a tree flagged user
// memory (16 | 64) is a tree here, and must go with the tree that holds it.
bool isTree(const XmItem* h) { return (h->flags & XM_TREE) != 0; }
bool isItem(const XmItem* h) { return (h->flags & XM_ITEM) != 0; }

void releaseMember(XmLink* l, bool treeGone, XmTree* root, XmTLS* x) {
  XmItem* h = fromLink(l);
  if (isTree(h)) {
    XmTree* m = asTree(h);
    const bool survives = m->hdr.refCount > 1;
    if (treeGone && m->hdr.owner != nullptr && root != nullptr) rehome(h, root);
    releaseTree(m, root, x);
    if (survives && treeGone && root == nullptr) rehome(h, nullptr);
  } else if (isItem(h)) {
    if (--h->refCount == 0) releaseBlock(h, x);
    else if (treeGone) rehome(h, root);
  }
}

void addReference(XmTree* t) {
  ++t->hdr.refCount;
  for (XmLink* l = t->children.next; l != &t->children; l = l->next) {
    XmItem* h = fromLink(l);
    if (isTree(h)) addReference(asTree(h));
    else ++h->refCount;
  }
}

XmTree* topOf(XmItem* h) {
  XmTree* root = rootTree();
  while (h->owner != nullptr && h->owner != root) h = &h->owner->hdr;
  return (h->flags & XM_ITEM) != 0 ? nullptr : asTree(h);
}

void putTrailer(uint8_t* page, uint64_t capacity, uint64_t nextCapacity, uint64_t nextPage) {
  const uint64_t w[3] = {capacity, nextCapacity, nextPage};
  std::memcpy(page + capacity, w, sizeof w);
}

}  // namespace

XmAllocFn XM_defaultAlloc = XM_malloc;
XmFreeFn XM_defaultFree = XM_free;
XmAllocFn XM_defaultTaskAlloc = nullptr;
XmFreeFn XM_defaultTaskFree = nullptr;
int32_t giEnablePaging = 1;
int32_t giXmPageSize = 16384;
// A unit of 64 KiB decodes into about 35 pages of the default size.
int32_t giXmKeptPagesMax = 64;
TmHandle xm_modCB = -1;

QV_DEFINE_TLS_FAMILY(Xm, hSerializeXmMutex, &xm_modCB, 0, 9, "src/init", "Could not found XM TLS for %lX thread\n")

void* XM_malloc(size_t size) {
  if (XM_defaultTaskAlloc != nullptr) return XM_defaultTaskAlloc(size);
  void* p = size <= UINT32_MAX ? std::malloc(size) : nullptr;
  if (p == nullptr)
    TM_TRACE(xm_modCB, 9, "src/default", "XM_malloc() Fatal Error. Could not allocate memory. Size=%ld\n",
             static_cast<long>(size));
  return p;
}

void XM_free(void* block) {
  if (XM_defaultTaskFree != nullptr) XM_defaultTaskFree(block);
  else std::free(block);
}

void xm_setDefaultAlloc(XmAllocFn alloc, XmFreeFn release) {
  XM_defaultAlloc = alloc;
  XM_defaultFree = release;
  noteAllocators();
}

void xm_setDefaultTaskAlloc(XmAllocFn alloc, XmFreeFn release) {
  XM_defaultTaskAlloc = alloc;
  XM_defaultTaskFree = release;
  noteAllocators();
}

XmTree* _xm_allocTree(XmTree* parent) {
  XmTLS* x = parent == nullptr || defaultAllocator() ? ownRecord() : nullptr;
  uint32_t c = 0;
  auto* t = reinterpret_cast<XmTree*>(allocBlock(sizeof(XmTree), &c, x));
  if (t == nullptr) return nullptr;
  t->hdr.flags = XM_TREE | (parent != nullptr ? parent->hdr.flags & XM_KEEPPAGES : 0) | c << kBlockClassShift;
  t->hdr.refCount = parent != nullptr ? parent->hdr.refCount : 1;
  t->hdr.owner = parent;
  linkInit(&t->hdr.link);
  linkInit(&t->children);
  t->paging = static_cast<uint8_t>(giEnablePaging);
  t->pageZeroed = 0;
  t->pageCapacity = 0;
  t->page = nullptr;
  t->pageUsed = 0;
  if (parent != nullptr) {
    linkAppend(&parent->children, &t->hdr.link);
  } else if (XmTree* root = rootOf(x)) {
    linkAppend(&root->children, &t->hdr.link);
  }
  return t;
}

void* _xm_allocItem(XmTree* tree, uint32_t size, uint32_t flags) { return allocItem(tree, size, flags); }

void* _xm_allocItemWithTree(uint32_t size, uint32_t flags) {
  XmTree* t = _xm_allocTree(nullptr);
  if (t == nullptr) return nullptr;
  void* item = _xm_allocItem(t, size, flags);
  if (item == nullptr) _xm_freeTree(t);
  return item;
}

namespace {

// A piece of `size` octets at the start of a new page of the tree (the
// current one has no room left for it, or there is none yet).
[[gnu::noinline]] void* pieceOfNewPage(XmTree* tree, uint32_t size, uint32_t flags) {
  const uint64_t rounded = (static_cast<uint64_t>(size) + 7) & ~uint64_t{7};
  const uint64_t capacity = std::max(standardCapacity(), rounded);
  // Only what is handed out is cleared: a request costs its own size,
  // not the page's.
  uint8_t* page = allocPage(tree, capacity, flags & ~XM_ZERO);
  if (page == nullptr) return nullptr;  // the old page keeps its state
  putTrailer(page, capacity, 0, 0);
  if (tree->page != nullptr) putTrailer(tree->page, tree->pageCapacity, capacity, reinterpret_cast<uintptr_t>(page));
  tree->page = page;
  tree->pageCapacity = capacity;
  tree->pageUsed = rounded;
  tree->pageZeroed = (flags & XM_ZERO) != 0 ? 1 : 0;
  if (tree->pageZeroed != 0) std::memset(page, 0, static_cast<size_t>(rounded));
  return page;
}

}  // namespace

// Most requests fit the current page: that case stays short (a new page
// is taken out of line).
void* xm_allocItemFromPage(XmTree* tree, uint32_t size, uint32_t flags) {
  if (tree == nullptr || tree->paging == 0) return _xm_allocItem(tree, size, flags);
  if (tree->page == nullptr) return pieceOfNewPage(tree, size, flags);
  const uintptr_t at = reinterpret_cast<uintptr_t>(tree->page + tree->pageUsed);
  if (at % 8 != 0) tree->pageUsed = std::min(tree->pageUsed + (8 - at % 8), tree->pageCapacity);
  if (tree->pageCapacity - tree->pageUsed < size) return pieceOfNewPage(tree, size, flags);
  uint8_t* piece = tree->page + tree->pageUsed;
  tree->pageUsed += size;
  if (tree->pageZeroed != 0 || (flags & XM_ZERO) != 0) std::memset(piece, 0, size);
  return piece;
}

void _xm_freeItem(void* item) {
  if (item == nullptr) return;
  XmItem* h = xm_header(item);
  if (--h->refCount == 0) releaseBlock(h, ownRecord());
}

void _xm_freeTree(XmTree* tree) {
  if (tree == nullptr) return;
  XmTLS* x = ownRecord();
  releaseTree(tree, rootOf(x), x);
}

void* _xm_reallocItem(void* item, uint32_t oldSize, uint32_t newSize) {
  if (item == nullptr) return nullptr;
  XmItem* h = xm_header(item);
  void* fresh = _xm_allocItem(h->owner, newSize, 0);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, item, std::min(oldSize, newSize));
  xm_header(fresh)->refCount = h->refCount;
  h->refCount = 1;
  _xm_freeItem(item);
  return fresh;
}

void _xm_moveItem(void* item, XmTree* tree) {
  if (item == nullptr) return;
  XmItem* h = xm_header(item);
  linkUnlink(&h->link);
  if (tree != nullptr) linkAppend(&tree->children, &h->link);
  h->owner = tree;
}

void _xm_moveTree(XmTree* newParent, XmTree* tree) {
  if (tree == nullptr) return;
  rehome(&tree->hdr, newParent != nullptr ? newParent : rootTree());
}

void xm_addReferenceItem(void* item) {
  if (item != nullptr) ++xm_header(item)->refCount;
}

void xm_addReferenceTree(XmTree* tree) {
  if (tree != nullptr) addReference(tree);
}

XmTree* xm_getParentOfItem(void* item) { return item != nullptr ? xm_header(item)->owner : nullptr; }
XmTree* xm_getParentOfTree(XmTree* tree) { return tree != nullptr ? tree->hdr.owner : nullptr; }
XmTree* xm_getRootOfTree(XmTree* tree) { return tree != nullptr ? topOf(&tree->hdr) : nullptr; }
XmTree* xm_getRootOfItem(void* item) { return item != nullptr ? topOf(xm_header(item)) : nullptr; }
int32_t xm_isUserMem(XmTree* tree) { return tree != nullptr && (tree->hdr.flags & XM_USERMEM) != 0 ? 1 : 0; }

void xm_enableOrDisablePageAllocation(XmTree* tree, uint8_t value) {
  if (tree != nullptr && tree->paging != 0) tree->paging = value;
}

void xm_keepReleasedPages(XmTree* tree) {
  if (tree != nullptr) tree->hdr.flags |= XM_KEEPPAGES;
}

void xm_releaseKeptPages() {
  while (XmItem* h = popKeptPage()) rawFree(h);
  XmTLS* x = ownRecord();
  if (x == nullptr) return;
  for (uint32_t c = 1; c <= kXmBlockClasses; ++c) {
    while (XmItem* h = x->keptBlocks[c - 1]) {
      qvUnpoison(h, classSize(c));
      x->keptBlocks[c - 1] = reinterpret_cast<XmItem*>(h->link.next);
      XM_free(h);
    }
    x->keptBlockCount[c - 1] = 0;
  }
}

int32_t xm_giveBackFreed() {
  if (gTakenSinceGiveBack.load(std::memory_order_relaxed) < kXmGiveBackAfter) return 0;
  gTakenSinceGiveBack.store(0, std::memory_order_relaxed);
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  return 1;
}

void* xm_init() {
  XmTLS* x = getXmTLS(0);
  if (x == nullptr) return nullptr;
  if (x->rootTree != nullptr) return x;
  x->rootTree = _xm_allocTree(nullptr);
  return x->rootTree;
}

void xm_shutdown() {
  XmTLS* x = getXmTLS(0);
  if (x == nullptr) return;
  if (x->rootTree != nullptr) {
    _xm_freeTree(x->rootTree);
    x->rootTree = nullptr;
  }
  // After the root tree: its trees may have left pages to keep.
  xm_releaseKeptPages();
}
