// INTEGER, ENUMERATED and BOOLEAN contents.
#include "src/asn1/ber_contents.h"
#include "src/asn1/ber_values.h"

namespace {

// Source name reported with every INTEGER error this file raises; kSrcBool serves the BOOLEAN
// reader the same way.
constexpr const char* kSrcInte = "src/rtp_inte";
constexpr const char* kSrcBool = "src/rtp_bool";

// Two's-complement contents of at most four octets.
void getInteger(int32_t* out, uint32_t lineCons, uint32_t lineLong) {
  // A constructed INTEGER is refused before any contents are read; `cons` holds the constructed
  // bit of the element just opened.
  if (cons != 0) aaRaise(AAE_NOTPRIM, kSrcInte, lineCons);
  ContentsReader r;
  // X.690 8.3.1: one contents octet at least; none is no value (0 would
  // be read into it).
  if (!r.more()) aaRaise(AAE_LENERR, kSrcInte, __LINE__);
  // Five octets or more cannot fit in 32 bits, even when the leading ones are only sign octets.
  if (r.left() > 4) aaRaise(AAE_OVFLO, kSrcInte, lineLong);
  uint32_t v = 0;
  bool first = true;
  while (r.more()) {
    const uint8_t o = r.next();
    // Sign extension: a leading octet with its top bit set starts v as all ones, so the shifts
    // fill the upper bits, e.g. FF 7F gives 0xFFFFFFFF, then 0xFFFFFFFF, then 0xFFFFFF7F, which is
    // -129.
    if (first && (o & 0x80) != 0) v = UINT32_MAX;
    first = false;
    v = (v << 8) | o;
  }
  // The level is closed once the contents are consumed, before the value is stored, and even when
  // out is null.
  aa_leaveLevel();
  if (out != nullptr) *out = static_cast<int32_t>(v);
}

}  // namespace

// Both readers share one body and differ only in the positions reported with each error.
void ber_getint(int32_t* out) { getInteger(out, 70, 93); }
void ber_getlong(int32_t* out) { getInteger(out, 114, 137); }

// Octets are put least significant first, since formatting builds backwards. The loop stops once
// the octet last put, which leads the encoding, has its top bit clear: 200 puts C8, then 00, and
// returns 2.
int64_t ber_addpos(int32_t v) {
  int64_t n = 0;
  for (;;) {
    aa_putOctet(static_cast<uint8_t>(v));
    ++n;
    if (v < 128) return n;
    v >>= 8;
  }
}

// Mirror of ber_addpos: it stops once the leading octet has its top bit set, e.g. -129 puts 7F,
// shifts to -1, puts FF, and returns 2.
int64_t ber_addneg(int32_t v) {
  int64_t n = 0;
  for (;;) {
    aa_putOctet(static_cast<uint8_t>(v));
    ++n;
    if (v >= -128) return n;
    v >>= 8;  // arithmetic: the sign stays
  }
}

int64_t ber_addlpos(int32_t v) { return ber_addpos(v); }
int64_t ber_addlneg(int32_t v) { return ber_addneg(v); }

int64_t ber_addint(int32_t v) {
  const int64_t n = v < 0 ? ber_addneg(v) : ber_addpos(v);
  // Marks the element primitive for the identifier that ber_addid writes next.
  cons = 0;
  return n;
}

int64_t ber_addlong(int32_t v) {
  const int64_t n = v < 0 ? ber_addlneg(v) : ber_addlpos(v);
  cons = 0;
  return n;
}

void ber_getbit(uint32_t* out) {
  const int64_t len = eopenv[lev].remaining;
  // The checks run in a fixed order: an empty element is reported as a length error before a
  // constructed one is reported as such.
  if (len == 0) aaRaise(AAE_LENERR, kSrcBool, 60);
  if (cons != 0) aaRaise(AAE_NOTPRIM, kSrcBool, 70);
  if (len != 1) aaRaise(AAE_LENERR, kSrcBool, 81);
  ContentsReader r;
  const uint8_t o = r.next();
  aa_leaveLevel();
  // Any nonzero octet is stored as it stands, not turned into 1.
  if (out != nullptr) *out = o;
}

int64_t ber_addbit(uint32_t v) {
  // TRUE is always written as FF.
  aa_putOctet(v != 0 ? 0xFF : 0x00);
  cons = 0;
  return 1;
}
