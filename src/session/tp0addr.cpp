/*
 * Converts OSI address records to and from IPv4 socket addresses and ports, and manages the
 * transport's receive buffers. Each buffer is one allocation-tree item whose data area follows its
 * header and is linked into a circular doubly linked ring. Allocation makes a ring of one, and
 * freeing unlinks first, so a buffer can be freed from inside any ring. The file also empties the
 * thread's held-buffer ring, swaps the thread's listening socket, and runs one process-wide linear
 * congruential generator seeded from the time and the process id.
 */
#include "src/session/tp0addr.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstring>

#include "src/runtime/xm.h"
#include "src/session/session.h"
#include "src/session/sessiontls.h"

namespace {

constexpr const char* kSrc = "src/tp0tcp";

// The state word is shared by every thread without a lock: two threads may
// draw the same number, which only changes which address is tried first.
std::atomic<uint32_t> gRandState{1};

}  // namespace

// The data area starts right after the struct (buf + 1), while allocation adds kTpBufHeader, so
// the two sizes must agree or data would overrun the item.
static_assert(sizeof(SessionBuffer) == kTpBufHeader);

int32_t iKeepSocketAlive = 1;

uint32_t cnvtNSAPToSocketAddr(const NSAPaddr* nsap, sockaddr_in* addr) {
  if (nsap == nullptr || addr == nullptr) return 0;
  TM_TRACE(sess_TM_handle, 128, kSrc, "TP0:\tConvert NSAP (%d.%d.%d.%d) to SocketAddr.\n", nsap->addr[0],
           nsap->addr[1], nsap->addr[2], nsap->addr[3]);
  if (nsap->len != 4) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "TP0:\tInvalid NSAP length (must be exactly 4 octets).\n");
    return 0;
  }
  // The octets are copied as they are, which already is network order: the first octet becomes the
  // address's high-order octet.
  std::memcpy(&addr->sin_addr.s_addr, nsap->addr, 4);
  return 1;
}

uint32_t cnvtTSAPToSocketPort(const TSAPaddr* tsap, in_port_t* port) {
  if (tsap == nullptr || port == nullptr) return 0;
  TM_TRACE(sess_TM_handle, 128, kSrc, "TP0:\tConvert TSAP (%d.%d) to SocketAddr Port.\n", tsap->sel[0],
           tsap->sel[1]);
  switch (tsap->len) {
    case 0:
      *port = 0;
      return 1;
    case 2:
      *port = htons(static_cast<uint16_t>(tsap->sel[0] << 8 | tsap->sel[1]));
      return 1;
    default:
      TM_TRACE(sess_TM_handle, 8, kSrc, "TP0:\tInvalid TSAP length (must be 0 or 2 octets).\n");
      return 0;
  }
}

uint32_t cnvtSocketPortToTSAP(TSAPaddr* tsap, in_port_t port) {
  if (tsap == nullptr) return 0;
  const uint16_t host = ntohs(port);
  tsap->len = 2;
  // For example, htons(8080) gives host 8080, which becomes selector {0x1F, 0x90}; this is the
  // reverse of cnvtTSAPToSocketPort.
  tsap->sel[0] = static_cast<uint8_t>(host >> 8);
  tsap->sel[1] = static_cast<uint8_t>(host & 0xFF);
  TM_TRACE(sess_TM_handle, 16, kSrc, "TP0:\tHost Port = %d; addr[0] = %d; addr[1] = %d\n", host, tsap->sel[0],
           tsap->sel[1]);
  return 1;
}

SessionBuffer* tp0tcp_allocBuf(XmTree* tree, uint32_t size) {
  TM_TRACE(sess_TM_handle, 128, kSrc, "TP0:\ttp0tcp_allocBuf(%d) called\n", static_cast<int>(size));
  // The header is added in 32 bits, so a size within 48 of UINT32_MAX would wrap to a tiny item;
  // such a size is refused instead.
  if (size > UINT32_MAX - kTpBufHeader) return nullptr;
  void* item = _xm_allocItem(tree, size + kTpBufHeader, 0);
  if (item == nullptr) return nullptr;
  auto* buf = static_cast<SessionBuffer*>(item);
  // A ring of one, so tp0tcp_freeBuf's unlink works even when the buffer was never put in a list.
  buf->next = buf->prev = buf;
  buf->area = buf->data = reinterpret_cast<uint8_t*>(buf + 1);
  buf->capacity = buf->length = size;
  buf->endFlag = 1;
  buf->hidden = 0;
  return buf;
}

void tp0tcp_freeBuf(SessionBuffer* buf) {
  TM_TRACE(sess_TM_handle, 128, kSrc, "TP0:\ttp0tcp_freeBuf() called\n");
  if (buf == nullptr) return;
  // On a ring of one these assignments only point the buffer at itself.
  buf->prev->next = buf->next;
  buf->next->prev = buf->prev;
  buf->next = buf->prev = buf;
  _xm_freeItem(buf);
}

void tp0tcp_initBuf(SessionBuffer* buf) {
  TM_TRACE(sess_TM_handle, 128, kSrc, "TP0:\ttp0tcp_initBuf() called\n");
  if (buf == nullptr) return;
  // Undoes any consumption of data or length, so the whole area can be read into again.
  buf->length = buf->capacity;
  buf->data = buf->area;
  buf->endFlag = 1;
  buf->hidden = 0;
}

void reclaim_buf() {
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return;
  SessionBuffer* head = &t->tp0.held;
  // A null link means the ring was never set up, which tp0tcp_init does; the loop then ends only
  // once the head is alone again.
  if (head->next == nullptr) return;
  while (head->next != head) bfree(head->next);
}

int32_t init_tcp() { return 0; }

void close_tcp() {}

int32_t QvSetListenSocket(int32_t sock) {
  SessionTLS* t = getSessionTLS(0);
  if (t == nullptr) return -1;
  const int32_t previous = t->tp0.listenSocket;
  t->tp0.listenSocket = sock;
  return previous;
}

void qvsrand(uint32_t seed) { gRandState.store(seed, std::memory_order_relaxed); }

uint32_t qvRandomSeed() {
  timespec now{};
  (void)clock_gettime(CLOCK_REALTIME, &now);
  // Nanoseconds since the epoch, so starts within the same second still differ.
  uint64_t x = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
  // The process id is scaled before being mixed in, so processes started at the same nanosecond
  // still give different values.
  x ^= static_cast<uint64_t>(static_cast<uint32_t>(getpid())) * 0x9E3779B97F4A7C15u;
  // The finaliser of splitmix64: every bit of the input moves about half
  // of the output's, so nearby times and process ids give unrelated seeds
  // (the generator's first draw takes its top bits from the seed's low
  // ones, which a seed in seconds moves by 3 in 32,768 a second).
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  // The top half is returned, the part that the mixing steps have spread most.
  return static_cast<uint32_t>(x >> 32);
}

int32_t qvrand() {
  // The state advances as state * 214013 + 2531011, modulo 2^32. For example, state 1 becomes
  // 2745024, and 2745024 >> 16 = 41, so the first draw after qvsrand(1) is 41.
  const uint32_t next = gRandState.load(std::memory_order_relaxed) * 214013u + 2531011u;
  gRandState.store(next, std::memory_order_relaxed);
  // Bits 16 to 30 of the new state give 0..32767.
  return static_cast<int32_t>((next >> 16) & 0x7FFF);
}
