// The SPDU builders: each writes an SPDU's header and parameters back to
// front, last parameter first, and puts them in front of the user data,
// which is never copied.
//
// The header is written into a work area first. It then goes into the room
// in front of the user data when there is enough; otherwise it goes into a
// buffer of its own, linked in front of the user data in the same unit, so
// that a buffer whose data start at its area start is never written before
// its area. The octets on the wire are the same either way.
#include <cstring>

#include "src/session/sessiontls.h"
#include "src/session/spdu.h"
#include "src/session/tpi.h"

namespace {

constexpr const char* kSrc = "src/spdubld";

// Room for the longest header: a CN with every reference at 64 octets, both
// selectors and the extended user-data header stays below 300 octets.
constexpr uint32_t kHeaderRoom = 512;

// The user data of a unit: the buffer and every buffer after it in its ring.
uint32_t chainLength(const SessionBuffer* buf) {
  // A null unit has no user data; the walk also stops at a null next, so a buffer that is on no
  // ring is counted alone.
  if (buf == nullptr) return 0;
  uint32_t n = buf->length;
  for (const SessionBuffer* b = buf->next; b != nullptr && b != buf; b = b->next) n += b->length;
  return n;
}

// Drops the user data of a unit: the first buffer is emptied, the rest freed.
void dropData(SessionBuffer* buf) {
  // A null next means the buffer is on no ring and stands alone. Setting data to the area's end
  // makes the whole area free room in front of the data, so placeHeader can put the header into
  // this same buffer whenever it fits the area.
  if (buf->next != nullptr) {
    while (buf->next != buf) bfree(buf->next);
  }
  buf->data = buf->area + buf->capacity;
  buf->length = 0;
}

// A header being built in a work area on the builder's stack.
class Header {
 public:
  // The encoders write backwards from writePtr toward writeBase, so the octets built so far always
  // run from writePtr to the end of area_. Only one Header may be alive per thread: a second one
  // would move the pointers the first is using.
  explicit Header(SessionTLS* t) : t_(t) {
    t_->writeBase = area_;
    t_->writePtr = area_ + kHeaderRoom;
    t_->writeOverflow = 0;
  }
  // Cleared so that a later sendpdu, called with no Header alive, leaves the buffer's data pointer
  // as it is.
  ~Header() {
    t_->writeBase = nullptr;
    t_->writePtr = nullptr;
  }
  Header(const Header&) = delete;
  Header& operator=(const Header&) = delete;

  const uint8_t* start() const { return t_->writePtr; }
  // The octets written so far. For example, a bare AA (code, then length 0) gives 2.
  uint32_t length() const { return static_cast<uint32_t>(area_ + kHeaderRoom - t_->writePtr); }
  bool overflow() const { return t_->writeOverflow != 0; }

 private:
  SessionTLS* t_;
  uint8_t area_[kHeaderRoom];
};

// Puts the header in front of the user data in `buf`, or into a buffer of
// its own linked in front; `*first` is the unit's first buffer. False when
// no buffer could be had.
bool placeHeader(SessionTLS* t, const Header& h, SessionBuffer* buf, SessionBuffer** first) {
  const uint32_t n = h.length();
  // The header fits between the area's start and the data. It is copied in, the buffer grows to
  // take it, and writePtr moves to the new data start, which sendpdu reads.
  if (static_cast<uint32_t>(buf->data - buf->area) >= n) {
    buf->data -= n;
    buf->length += n;
    std::memcpy(buf->data, h.start(), n);
    t->writePtr = buf->data;
    *first = buf;
    return true;
  }
  // No room in front of the data, so the header gets a buffer asked for with its own length.
  SessionBuffer* head = balloc(static_cast<int32_t>(n));
  if (head == nullptr) {
    TM_TRACE(sess_TM_handle, 8, kSrc, "no buffer for an SPDU header of %u octets\n", static_cast<unsigned>(n));
    return false;
  }
  std::memcpy(head->data, h.start(), n);
  // A header buffer never ends a unit.
  head->endFlag = 0;
  // Linked just before `buf` in its ring.
  head->next = buf;
  // With a one-buffer ring, the result is a ring of two: head, then buf.
  head->prev = buf->prev;
  buf->prev->next = head;
  buf->prev = head;
  t->writePtr = head->data;
  *first = head;
  return true;
}

// Queues the unit that starts at `first` (its ring in order, ending with the
// buffer before `first`) and asks the transport to send.
uint32_t queueUnit(Smachine* s, SessionBuffer* first, uint32_t total) {
  SessionBuffer* b = first;
  // `last` is read before anything is queued. s_queueOut unlinks each buffer from this ring, so
  // the next buffer is saved before its predecessor moves.
  SessionBuffer* last = first->prev;
  for (;;) {
    SessionBuffer* following = b->next;
    const bool end = b == last;
    // Only the ring's last buffer keeps its own end flag. Every earlier buffer is marked as not
    // ending the unit.
    if (!end) b->endFlag = 0;
    s_queueOut(s, b);
    if (end) break;
    b = following;
  }
  (void)total;
  // The transport's result becomes the builder's result.
  return s_transmit(s);
}

SessionTLS* sessionOrNull() { return getSessionTLS(0); }

// Finishes a normal-path SPDU whose header is in `h`: placed, queued, sent.
uint32_t finish(Smachine* s, const Header& h, SessionBuffer* buf, uint32_t total) {
  SessionTLS* t = sessionOrNull();
  // An encoder found no room in the work area, so the lengths no longer match the octets written.
  // Nothing is placed or queued.
  if (h.overflow()) return S_NO_BUFFER;
  SessionBuffer* first = nullptr;
  if (!placeHeader(t, h, buf, &first)) return S_NO_BUFFER;
  // With the header inside buf, sendpdu sets that buffer's length from total. Otherwise the header
  // buffer heads the unit and is dumped on its own before queueing.
  if (first == buf) return sendpdu(s, buf, total);
  if (tm_siteOn(sess_TM_handle, 256)) tm_dmppdu(first->data, first->length, "sendpdu");
  return queueUnit(s, first, total);
}

// The user data of `buf` as PI 193, when there is any.
uint32_t userData(const SessionBuffer* buf) {
  // This is written first, so it is the last parameter before the user data. Its length counts the
  // user data that follow it in the buffers.
  const uint32_t len = chainLength(buf);
  return len > 0 ? add_id(PGI_USER_DATA, len) : 0;
}

// The empty GT or PT in front of the second SPDU of a pair.
uint32_t pairHead(uint8_t si) { return add_id(si, 0); }

// On the wire the unit reads: an empty `head` (GT or PT), then `si` with the parameters from
// `params`, then the user-data item and the user data. The calls run in the opposite order, since
// writing goes back to front.
uint32_t paired(Smachine* s, uint8_t head, uint8_t si, SessionBuffer* buf, uint32_t (*params)(const void*),
                const void* arg) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  uint32_t p = userData(buf);
  // `params` writes into the same work area and returns the octets it added. A null `params` adds
  // nothing.
  if (params != nullptr) p += params(arg);
  uint32_t total = add_id(si, p);
  total += pairHead(head);
  return finish(s, h, buf, total);
}

// The serial number is written as decimal ASCII under PI_SERIAL. For example, 42 gives the value
// '4' '2', which is 4 octets with its header.
uint32_t serialParam(uint64_t serial) { return add_id(PI_SERIAL, add_ascii(serial)); }

// A one-octet value under `code`: 3 octets in all when there is room.
uint32_t oneOctet(uint8_t code, uint32_t value) { return add_id(code, add_int(1, value)); }

}  // namespace

// ---------------------------------------------------------------------------
// Encoders

uint32_t add_int(uint32_t n, uint32_t value) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || n == 0) return 0;
  // More than 4 octets, or less room than n left, raises the overflow flag and writes nothing.
  // finish then refuses the SPDU.
  if (n > 4 || t->writePtr - t->writeBase < static_cast<ptrdiff_t>(n)) {
    t->writeOverflow = 1;
    return 0;
  }
  // The low octet is written first, each octet in front of the one before, so the result reads
  // most significant first. For example, add_int(2, 0x0102) leaves 01 02. Bits above n octets are
  // dropped.
  for (uint32_t i = 0; i < n; ++i) {
    *--t->writePtr = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return n;
}

// Puts the code and length in front of a value already written. It returns the value's length plus
// these octets, which is the whole parameter's length, ready for an enclosing add_id. Below 255,
// one length octet is used: add_id(c, 10) writes c 0A and gives 12. From 255 on, the length is FF
// and two octets: add_id(c, 300) writes c FF 01 2C and gives 304.
uint32_t add_id(uint8_t code, uint32_t length) {
  uint32_t n = 0;
  if (length < 255) {
    n += add_int(1, length);
  } else {
    n += add_int(2, length);
    n += add_int(1, 255);
  }
  n += add_int(1, code);
  return length + n;
}

uint32_t add_ascii(uint64_t value) {
  uint32_t n = 0;
  // The lowest digit goes in first, so the highest digit ends up first on the wire. The do-loop
  // writes '0' for zero. For example, 907 gives '9' '0' '7' and 3.
  do {
    n += add_int(1, static_cast<uint32_t>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return n;
}

uint32_t add_blk(uint32_t n, const uint8_t* source) {
  SessionTLS* t = sessionOrNull();
  // A zero length or a null source adds nothing and raises no flag.
  if (t == nullptr || n == 0 || source == nullptr) return 0;
  if (t->writePtr - t->writeBase < static_cast<ptrdiff_t>(n)) {
    t->writeOverflow = 1;
    return 0;
  }
  t->writePtr -= n;
  std::memcpy(t->writePtr, source, n);
  return n;
}

uint32_t add_scid(const ScidBlock* cid, bool withCalled, bool withCalling) {
  if (cid == nullptr) return 0;
  // Each reference is left out when its length is 0 and is cut to its field otherwise. For
  // example, a calling length of 70 gives 64 octets.
  auto part = [](uint8_t code, uint32_t len, const uint8_t* value, uint32_t size) -> uint32_t {
    if (len == 0) return 0;
    return add_id(code, add_blk(len < size ? len : size, value));
  };
  // Written back to front, so the wire order is: called, calling, common reference, additional
  // information.
  uint32_t n = part(PI_ADD_INFO, cid->additionalLen, cid->additional, sizeof cid->additional);
  n += part(PI_COMMON_REF, cid->commonLen, cid->common, sizeof cid->common);
  if (withCalling) n += part(PI_CALLING_SS_REF, cid->callingLen, cid->calling, sizeof cid->calling);
  if (withCalled) n += part(PI_CALLED_SS_REF, cid->calledLen, cid->called, sizeof cid->called);
  return n;
}

uint32_t add_cai(const Smachine* s, uint8_t tokenSetting, uint64_t isn) {
  const uint32_t r = s->requirements;
  uint32_t n = 0;
  // 0xD9 covers half-duplex, minor sync, major sync, activity and negotiated release. With any of
  // these units the token setting is sent.
  if ((r & 0xD9) != 0) n += oneOctet(PI_TOKEN_SETTING, tokenSetting);
  // The initial serial number goes in only without the activity unit and with a minor sync, major
  // sync or resync unit.
  if ((r & SR_ACTIVITY) == 0 && (r & (SR_MINORSYNC | SR_MAJORSYNC | SR_RESYNC)) != 0)
    n += add_id(PI_ISN, add_ascii(isn));
  // Written after the token setting and ISN, so on the wire the protocol options (always 0) come
  // first, then the version, the ISN and the token setting.
  n += oneOctet(PI_VERSION, s->version);
  n += oneOctet(PI_PROT_OPTIONS, 0);
  return add_id(PGI_CONN_ACC, n);
}

// ---------------------------------------------------------------------------
// Queueing

uint32_t sendpdu(Smachine* s, SessionBuffer* buf, uint32_t total) {
  SessionTLS* t = sessionOrNull();
  // When a Header is alive, placeHeader has left writePtr at the header's start inside buf.
  if (t != nullptr && t->writePtr != nullptr) buf->data = t->writePtr;
  // buf's length is what total leaves after the ring's other buffers. For example, a 10-octet
  // header, 100 data octets in buf and 50 in the next buffer give a total of 160, so buf's length
  // is 160 − 50 = 110.
  buf->length = total - (chainLength(buf) - buf->length);
  if (tm_siteOn(sess_TM_handle, 256)) tm_dmppdu(buf->data, buf->length, "sendpdu");
  return queueUnit(s, buf, total);
}

// ---------------------------------------------------------------------------
// Connection SPDUs

namespace {

uint32_t selectorParam(uint8_t code, const SSel& sel) {
  if (sel.len == 0) return 0;
  // An empty selector is left out; a longer one is cut to 16 octets.
  return add_id(code, add_blk(sel.len < kSsapMaxLen ? sel.len : kSsapMaxLen, sel.sel));
}

const SSel& userSelector(const Smachine* s) {
  static const SSel kNone{};
  // A connection whose user has gone gets the empty selector, so selectorParam writes nothing for
  // it.
  return s->owner != nullptr ? s->owner->ssap.ssap : kNone;
}

}  // namespace

uint32_t pduCN(Smachine* s, uint8_t tokenSetting, const ScidBlock* cid, uint64_t isn, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  const uint32_t len = chainLength(buf);
  uint32_t p = 0;
  // User data longer than kUserDataV1Max go under the extended user-data code.
  if (len > 0) p += add_id(len <= kUserDataV1Max ? PGI_USER_DATA : PGI_EXT_USER_DATA, len);
  // In a CN the called selector is the peer's and the calling one is the user's own. pduAC swaps
  // them.
  p += selectorParam(PI_CALLED_SSEL, s->peerAddr.ssap);
  p += selectorParam(PI_CALLING_SSEL, userSelector(s));
  // The requirements take two octets, so only bits below 0x10000 are sent.
  p += add_id(PI_SREQ, add_int(2, s->requirements));
  p += add_cai(s, tokenSetting, isn);
  // A CN leaves out the called SS-user reference. The whole group is left out when no part of it
  // is set.
  if (const uint32_t c = add_scid(cid, false, true); c > 0) p += add_id(PGI_CONN_ID, c);
  return finish(s, h, buf, add_id(SI_CN, p));
}

uint32_t pduAC(Smachine* s, uint8_t tokenSetting, const ScidBlock* cid, uint64_t isn, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  uint32_t p = userData(buf);
  p += selectorParam(PI_CALLED_SSEL, userSelector(s));
  p += selectorParam(PI_CALLING_SSEL, s->peerAddr.ssap);
  p += add_id(PI_SREQ, add_int(2, s->requirements));
  p += add_cai(s, tokenSetting, isn);
  // An AC carries the called reference but not the calling one.
  if (const uint32_t c = add_scid(cid, true, false); c > 0) p += add_id(PGI_CONN_ID, c);
  return finish(s, h, buf, add_id(SI_AC, p));
}

uint32_t pduRF(Smachine* s, uint32_t keepTransport, const ScidBlock* cid, uint8_t reason, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  // Only reason 2 keeps user data. For any other reason the unit is emptied, so chainLength below
  // gives 0.
  if (reason != 2) dropData(buf);
  Header h(t);
  // The reason octet and the user data after it form one parameter, whose length counts both.
  uint32_t p = add_id(PI_REASON, add_int(1, reason) + chainLength(buf));
  if (reason == 2) {
    // With reason 2 the requirements go along, and the version goes only when it is not 1.
    if (s->version != 1) p += oneOctet(PI_VERSION, s->version);
    p += add_id(PI_SREQ, add_int(2, s->requirements));
  }
  // The transport-disconnect octet is 1 when the transport is not to be kept, else 0.
  p += oneOctet(PI_TDISC, keepTransport == 0 ? 1 : 0);
  if (const uint32_t c = add_scid(cid, true, false); c > 0) p += add_id(PGI_CONN_ID, c);
  return finish(s, h, buf, add_id(SI_RF, p));
}

uint32_t pduFN(Smachine* s, uint32_t keepTransport, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  uint32_t p = userData(buf);
  p += oneOctet(PI_TDISC, keepTransport == 0 ? 1 : 0);
  return finish(s, h, buf, add_id(SI_FN, p));
}

namespace {

uint32_t dataOnly(Smachine* s, uint8_t si, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  return finish(s, h, buf, add_id(si, userData(buf)));
}

// The expedited path: the transport offers no expedited flow, so the octets
// are handed to TEXPreq, which takes them and sends nothing.
void expedite(Smachine* s, const uint8_t* octets, uint32_t length) {
  if (tm_siteOn(sess_TM_handle, 256)) tm_dmppdu(octets, length, "expedited");
  TEXPreq(s, octets, length);
}

}  // namespace

uint32_t pduDN(Smachine* s, SessionBuffer* buf) { return dataOnly(s, SI_DN, buf); }
uint32_t pduNF(Smachine* s, SessionBuffer* buf) { return dataOnly(s, SI_NF, buf); }
uint32_t pduGTC(Smachine* s, SessionBuffer* buf) { return dataOnly(s, SI_GTC, buf); }

uint32_t pduAB(Smachine* s, uint8_t value, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr) return S_NO_BUFFER;
  Header h(t);
  const uint32_t len = chainLength(buf);
  // A null buf counts as no data.
  uint32_t p = len > 0 ? add_id(PGI_USER_DATA, len) : 0;
  p += oneOctet(PI_TDISC, value);
  const uint32_t total = add_id(SI_AB, p);
  if (h.overflow()) return S_NO_BUFFER;
  // Without a buffer, or with at most kAbortDataMax octets on a connection whose texp is set, the
  // header octets go to TEXPreq from the work area. Any buffers are then freed and 0 is returned.
  // Otherwise the AB goes on the normal path.
  if (buf == nullptr || (len <= kAbortDataMax && s->texp != 0)) {
    if (tm_siteOn(sess_TM_handle, 256)) tm_dmppdu(t->spdu.spduStart, t->spdu.spduLength, "inpdu");
    TEXPreq(s, h.start(), h.length());
    if (buf != nullptr) s_freeChain(buf);
    return 0;
  }
  return finish(s, h, buf, total);
}

uint32_t pduAA(Smachine* s, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  // AA has no parameters. The data are dropped, and its two octets (code, length 0) go in front of
  // the emptied buffer.
  dropData(buf);
  Header h(t);
  return finish(s, h, buf, add_id(SI_AA, 0));
}

uint32_t pduDT(Smachine* s, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  TM_DUMPHEX_SENT(sess_TM_handle, 32, kSrc, "DT ui sent", buf->data, static_cast<int32_t>(buf->length),
                  tm_loginOnThread());
  Header h(t);
  // DT's length is 0 because its user information follows outside the parameter field. The GT
  // written after it lands before it on the wire (GT 0 DT 0), so total is 4 plus the user data.
  uint32_t total = add_id(SI_DT, 0);
  total += pairHead(SI_GT);
  return finish(s, h, buf, total + chainLength(buf));
}

uint32_t pduTD(Smachine* s, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  TM_DUMPHEX_SENT(sess_TM_handle, 32, kSrc, "TD ui sent", buf->data, static_cast<int32_t>(buf->length),
                  tm_loginOnThread());
  Header h(t);
  // TD has no GT in front: total is 2 plus the user data.
  return finish(s, h, buf, add_id(SI_TD, 0) + chainLength(buf));
}

uint32_t pduEX(Smachine* s, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  TM_DUMPHEX_SENT(sess_TM_handle, 32, kSrc, "EX ui sent", buf->data, static_cast<int32_t>(buf->length),
                  tm_loginOnThread());
  {
    Header h(t);
    (void)add_id(SI_EX, 0);
    // When the header fits in front of the first buffer's data, it is joined to them and both go
    // to TEXPreq; otherwise only the header goes. Only the first buffer's octets are handed on.
    // The chain is freed either way and 0 returned.
    if (static_cast<uint32_t>(buf->data - buf->area) >= h.length()) {
      buf->data -= h.length();
      buf->length += h.length();
      std::memcpy(buf->data, h.start(), h.length());
      expedite(s, buf->data, buf->length);
    } else {
      expedite(s, h.start(), h.length());
    }
  }
  s_freeChain(buf);
  return 0;
}

uint32_t pduGT(Smachine* s, uint8_t tokens, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  uint32_t p = userData(buf);
  // The token item is written after the user-data item's header, so on the wire it comes before
  // it.
  p += oneOctet(PI_TOKEN_ITEM, tokens);
  return finish(s, h, buf, add_id(SI_GT, p));
}

uint32_t pduPT(Smachine* s, uint8_t tokens, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  uint32_t p = userData(buf);
  p += oneOctet(PI_TOKEN_ITEM, tokens);
  return finish(s, h, buf, add_id(SI_PT, p));
}

uint32_t pduGTA(Smachine* s, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  // GTA's length counts the user data that follow it; there is no user-data item.
  return finish(s, h, buf, add_id(SI_GTA, chainLength(buf)));
}

uint32_t pduPR(Smachine* s, uint8_t type) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr) return S_NO_BUFFER;
  Header h(t);
  (void)add_id(SI_PR, oneOctet(PI_PREPARE_TYPE, type));
  // PR has no buffer. Its prepare type is its one parameter, and the five octets go to TEXPreq
  // straight from the work area.
  expedite(s, h.start(), h.length());
  return 0;
}

// ---------------------------------------------------------------------------
// Pairs: GT or PT in front

namespace {

// The arguments of serialParams, passed through paired's void pointer.
struct SerialArgs {
  uint64_t serial;
  uint32_t syncType;  // 0: no PI 15
};

uint32_t serialParams(const void* arg) {
  const auto* a = static_cast<const SerialArgs*>(arg);
  uint32_t n = serialParam(a->serial);
  // Written after the serial number, so the sync type precedes it on the wire.
  if (a->syncType != 0) n += oneOctet(PI_SYNC_TYPE, a->syncType);
  return n;
}

uint32_t reasonParam(const void* arg) { return oneOctet(PI_REASON, *static_cast<const uint8_t*>(arg)); }

}  // namespace

uint32_t pduMIP(Smachine* s, uint64_t serial, uint32_t explicitConfirm, SessionBuffer* buf) {
  // An explicit confirm sends sync type 1; otherwise the item is left out.
  const SerialArgs a{serial, explicitConfirm != 0 ? 1u : 0u};
  return paired(s, SI_GT, SI_MIP, buf, serialParams, &a);
}

uint32_t pduMIA(Smachine* s, uint64_t serial, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  const uint32_t len = chainLength(buf);
  // MIA's user data go under PI_MIA_DATA rather than the user-data item, so this builds its pair
  // itself instead of through paired.
  uint32_t p = len > 0 ? add_id(PI_MIA_DATA, len) : 0;
  p += serialParam(serial);
  uint32_t total = add_id(SI_MIA, p);
  total += pairHead(SI_PT);
  return finish(s, h, buf, total);
}

uint32_t pduMAP(Smachine* s, uint64_t serial, SessionBuffer* buf) {
  // MAP always carries sync type 1. MAA, AE and AEA carry only the serial number.
  const SerialArgs a{serial, 1};
  return paired(s, SI_GT, SI_MAP, buf, serialParams, &a);
}

uint32_t pduMAA(Smachine* s, uint64_t serial, SessionBuffer* buf) {
  const SerialArgs a{serial, 0};
  return paired(s, SI_PT, SI_MAA, buf, serialParams, &a);
}

uint32_t pduAE(Smachine* s, uint64_t serial, SessionBuffer* buf) {
  const SerialArgs a{serial, 0};
  return paired(s, SI_GT, SI_AE, buf, serialParams, &a);
}

uint32_t pduAEA(Smachine* s, uint64_t serial, SessionBuffer* buf) {
  const SerialArgs a{serial, 0};
  return paired(s, SI_PT, SI_AEA, buf, serialParams, &a);
}

uint32_t pduRS(Smachine* s, uint8_t type, uint8_t tokenSetting, uint64_t serial, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  uint32_t p = userData(buf);
  p += serialParam(serial);
  p += oneOctet(PI_RESYNC_TYPE, type);
  // The token setting is sent only when some token is available (av non-zero).
  if (s->av != 0) p += oneOctet(PI_TOKEN_SETTING, tokenSetting);
  uint32_t total = add_id(SI_RS, p);
  total += pairHead(SI_GT);
  return finish(s, h, buf, total);
}

uint32_t pduRA(Smachine* s, uint8_t tokenSetting, uint64_t serial, SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  uint32_t p = userData(buf);
  p += serialParam(serial);
  if (s->av != 0) p += oneOctet(PI_TOKEN_SETTING, tokenSetting);
  uint32_t total = add_id(SI_RA, p);
  total += pairHead(SI_PT);
  return finish(s, h, buf, total);
}

namespace {

uint32_t activityParam(const ActId* id) {
  if (id == nullptr || id->len == 0) return 0;
  // Left out when empty; otherwise cut to the 6 octets of the field.
  return add_id(PI_ACTIVITY_ID, add_blk(id->len < sizeof id->id ? id->len : sizeof id->id, id->id));
}

}  // namespace

uint32_t pduAS(Smachine* s, const ActId* id, SessionBuffer* buf) {
  // A lambda without captures converts to the plain function pointer that paired takes.
  return paired(s, SI_GT, SI_AS, buf, [](const void* a) { return activityParam(static_cast<const ActId*>(a)); }, id);
}

uint32_t pduAR(Smachine* s, const ScidBlock* cid, const ActId* oldId, const ActId* id, uint64_t oldSerial,
               SessionBuffer* buf) {
  SessionTLS* t = sessionOrNull();
  if (t == nullptr || s == nullptr || buf == nullptr) return S_NO_BUFFER;
  Header h(t);
  uint32_t p = userData(buf);
  p += activityParam(id);
  // The linking group, in wire order: all four connection references, the old activity identifier,
  // then the old serial number.
  uint32_t link = serialParam(oldSerial);
  link += activityParam(oldId);
  link += add_scid(cid, true, true);
  // The new activity identifier sits between the linking group and the user data.
  p += add_id(PGI_LINKING, link);
  uint32_t total = add_id(SI_AR, p);
  total += pairHead(SI_GT);
  return finish(s, h, buf, total);
}

uint32_t pduAI(Smachine* s, uint8_t reason, SessionBuffer* buf) {
  // `reason` is passed as the address of this function's own parameter, which paired reads before
  // it returns.
  return paired(s, SI_GT, SI_AI, buf, reasonParam, &reason);
}
// AIA, ADA and CDA carry only user data, with a PT in front.
uint32_t pduAIA(Smachine* s, SessionBuffer* buf) { return paired(s, SI_PT, SI_AIA, buf, nullptr, nullptr); }
uint32_t pduAD(Smachine* s, uint8_t reason, SessionBuffer* buf) {
  return paired(s, SI_GT, SI_AD, buf, reasonParam, &reason);
}
uint32_t pduADA(Smachine* s, SessionBuffer* buf) { return paired(s, SI_PT, SI_ADA, buf, nullptr, nullptr); }
// ED carries a reason like AI and AD, but goes with a PT in front where they go with a GT.
uint32_t pduED(Smachine* s, uint8_t reason, SessionBuffer* buf) {
  return paired(s, SI_PT, SI_ED, buf, reasonParam, &reason);
}
uint32_t pduCD(Smachine* s, SessionBuffer* buf) { return paired(s, SI_GT, SI_CD, buf, nullptr, nullptr); }
uint32_t pduCDA(Smachine* s, SessionBuffer* buf) { return paired(s, SI_PT, SI_CDA, buf, nullptr, nullptr); }
