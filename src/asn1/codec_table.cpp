// The parse and format engines of the table-driven codecs.
#include "src/asn1/codec_table.h"

#include <cstring>

#include "src/asn1/ber_external.h"
#include "src/asn1/ber_length.h"
#include "src/asn1/ber_runtime.h"

namespace {

uint8_t* at(void* base, uint32_t offset) { return static_cast<uint8_t*>(base) + offset; }

template <class T>
T& as(void* p) {
  return *static_cast<T*>(p);
}

// The type code keeps the identifier class in bits 13 and 14 and the tag number in the low 13
// bits; shifting by 7 moves the class into bits 6 and 7 of an identifier octet, so code 0x2003
// gives class 0x40 and tag 3.
uint32_t clsOf(uint32_t code) { return (code >> 7) & 0xC0; }
int32_t tagOf(uint32_t code) { return static_cast<int32_t>(code & 0x1FFF); }

// Self-identifying types read their own identifier: a CHOICE, an ANY, or a custom type flagged
// self. Every other type needs the field to supply the identifier.
bool isSelf(const CtType& t) {
  return t.kind == CtKind::Choice || t.kind == CtKind::Any || (t.kind == CtKind::Custom && t.custom->self);
}

// Never returns NULL: a failed allocation leaves the pass with AAE_NOMEM, so callers store the
// result without a check.
void* allocate(uint32_t size, bool page, const char* src) {
  void* p = page ? aamallocFromPage(size) : aamalloc(size);
  if (p == nullptr) aaRaise(AAE_NOMEM, src, __LINE__);
  return p;
}

// An empty ring's sentinel points to itself both ways, and formatList treats exactly this shape
// (or a zeroed next pointer) as a list with no elements.
void ringInit(UL_Ring* ring) {
  ring->links.next = &ring->links;
  ring->links.prev = &ring->links;
  ring->count = 0;
}

// Links the node just before the sentinel, so elements stay in the order they were read.
void ringAppend(UL_Ring* ring, UL_Link* node) {
  node->next = &ring->links;
  node->prev = ring->links.prev;
  ring->links.prev->next = node;
  ring->links.prev = node;
  ++ring->count;
}

// A negative result means the next element does not carry this class and tag, and parseField then
// treats the field as absent.
int64_t probe(uint32_t code, bool val) {
  return val ? ber_getidForVal(static_cast<int32_t>(clsOf(code)), tagOf(code))
             : ber_getid(static_cast<int32_t>(clsOf(code)), tagOf(code));
}

// Type code of the next element without consuming it; 0 at the end.
int32_t peekCode(bool val) {
  // For value probes the end of a definite level is checked first, so a field probed at the
  // level's end reads as 0 (nothing there) rather than whatever follows the level.
  if (!val) return ber_peektype();
  aa_normalise();
  if (eop[lev] == aapdu) return 0;
  return ber_peektypeVal();  // the zero octet of an end-of-contents reads as 0
}

// Linear search; returns the first field with that code, or NULL when none matches.
const CtField* find(std::span<const CtField> fields, uint32_t code) {
  for (const CtField& f : fields)
    if (f.code == code) return &f;
  return nullptr;
}

// Writes the field's default in the slot's own width; validField allows DEFAULT, FILL and NONZERO
// only on Int, Int64 and Bool, so other kinds never arrive here.
void storeNumber(const CtField& f, uint8_t* slot) {
  switch (f.type->kind) {
    case CtKind::Int:
      as<int32_t>(slot) = f.dflt;
      break;
    case CtKind::Int64:
      as<int64_t>(slot) = f.dflt;
      break;
    case CtKind::Bool:
      as<uint32_t>(slot) = static_cast<uint32_t>(f.dflt);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Parse

bool parseSelf(const CtType& t, void* value, const char* src);
void parseContents(const CtType& t, void* value, const char* src);
bool parseField(const CtField& f, void* base, const char* src, void* room = nullptr);

// A field whose element is not there.
void absent(const CtField& f, void* base, uint32_t& mask, const char* src) {
  // Fills in a field whose element was not read; `mask` collects the presence bits that storeMask
  // later writes into the record.
  uint8_t* slot = at(base, f.offset);
  switch (f.presence) {
    case CT_MANDATORY:
      // Each mandatory field names its own error code in `missing`; aaRaise does not return, so
      // this case never falls into the next.
      aaRaise(f.missing, src, __LINE__);
    case CT_OPTIONAL:
      // Optional fields get an empty value only when indirect (NULL) or a list (empty ring); any
      // other optional slot keeps what it held.
      if ((f.flags & CT_INDIRECT) != 0) as<void*>(slot) = nullptr;
      else if (f.type->kind == CtKind::List) ringInit(reinterpret_cast<UL_Ring*>(slot));
      break;
    case CT_DEFAULT:
      storeNumber(f, slot);
      // A defaulted field counts as present, so formatting the record writes the default out
      // explicitly.
      mask |= f.bit;
      break;
    case CT_FILL:
    case CT_NONZERO:
      // FILL and NONZERO store the default without a mask bit, so present() decides by mask or
      // value when the record is formatted again.
      storeNumber(f, slot);
      break;
    case CT_NONNULL:
      as<void*>(slot) = nullptr;
      break;
    default:
      break;
  }
}

void storeMask(const CtSeq& s, void* rec, uint32_t mask) {
  // A negative maskOffset means the record has no presence word.
  if (s.maskOffset >= 0) as<uint32_t>(at(rec, static_cast<uint32_t>(s.maskOffset))) = mask;
}

void seqEnd(const CtSeq& s, const char* src) {
  // A sequence with leftover elements is accepted only when its descriptor allows extension and
  // the pass is extensible; the rest of the level is then skipped.
  if (ct_atEnd()) return;
  if (s.end == CT_END_EXTENS && aaextensibility != 0) {
    aa_skip();
    return;
  }
  aaRaise(AAE_REQEOC, src, __LINE__);
}

void parseSequence(const CtSeq& s, void* rec, const char* src) {
  uint32_t mask = 0;
  bool read = false;
  for (const CtField& f : s.fields) {
    // Fields are tried in declared order. A CT_ALONE field is read only when no earlier field was
    // read; otherwise it is marked absent without even probing.
    if ((read && (f.flags & CT_ALONE) != 0) || !parseField(f, rec, src)) {
      absent(f, rec, mask, src);
      continue;
    }
    mask |= f.bit;
    read = true;
  }
  seqEnd(s, src);
  storeMask(s, rec, mask);
}

void parseSet(const CtSeq& s, void* rec, const char* src) {
  uint32_t mask = 0;
  // Elements arrive in any order until ber_peektype reports 0; each is matched to its field by
  // identifier code.
  for (int32_t code; (code = ber_peektype()) != 0;) {
    const CtField* f = find(s.fields, static_cast<uint32_t>(code));
    if (f == nullptr) {
      // An unknown element is skipped only in an extensible pass; its identifier is read first so
      // that aa_skip passes over exactly that element.
      if (aaextensibility == 0) aaRaise(AAE_NOTINSET, src, __LINE__);
      (void)ber_gettype();
      aa_skip();
      continue;
    }
    // Presence bits double as the duplicate check, which is why validType demands a distinct
    // non-zero bit for each set field.
    if ((mask & f->bit) != 0) aaRaise(AAE_DUPPARAM, src, __LINE__);
    (void)parseField(*f, rec, src);
    mask |= f->bit;
  }
  if (!ct_atEnd()) aaRaise(AAE_REQEOC, src, __LINE__);
  // Missing fields are filled after the whole set is read; `filled` starts from the read bits so
  // that defaulted fields add theirs.
  uint32_t filled = mask;
  for (const CtField& f : s.fields)
    if ((mask & f.bit) == 0) absent(f, rec, filled, src);
  storeMask(s, rec, filled);
}

bool parseChoice(const CtChoice& c, void* value, const char* src) {
  // validType makes all alternatives share the same probe kind, so the first one decides for the
  // whole choice.
  const bool val = !c.alts.empty() && (c.alts[0].flags & CT_VALPROBE) != 0;
  const int32_t code = peekCode(val);
  const CtField* alt = find(c.alts, static_cast<uint32_t>(code));
  uint32_t& kind = as<uint32_t>(at(value, c.codeOffset));
  if (alt == nullptr) {
    // Code 0 (the end of the level) or an unknown code under CT_UNKNOWN_ABSENT makes the choice
    // absent, and the element stays unread for the caller.
    if (code == 0 || c.unknown == CT_UNKNOWN_ABSENT) return false;
    if (aaextensibility == 0) aaRaise(AAE_NOTINCHOICE, src, __LINE__);
    // An unknown element kept in an extensible pass leaves its code in the kind word; formatChoice
    // finds no alternative for that code and raises AAE_NONSPEC.
    kind = static_cast<uint32_t>(code);
    (void)ber_gettype();
    aa_skip();
    return true;
  }
  kind = static_cast<uint32_t>(code);
  // The peeked identifier matched this alternative, so a failed parse of it is an error rather
  // than an absence.
  if (!parseField(*alt, value, src)) aaRaise(AAE_MSGPARAM, src, __LINE__);
  return true;
}

// A list's next element in a node of its own. The value of an indirect
// element of a paged list, paged itself, lies in the node's piece right
// after the node: one allocation an element where there were two (paged
// pieces are never released one by one, only with their decode tree).
UL_Link* parseElement(const CtList& l, bool page, const char* src) {
  const CtField& f = l.element;
  const CtType& t = *f.type;
  if (page && (f.flags & CT_INDIRECT) != 0 && (t.flags & CT_PAGE) != 0) {
    // The value starts at nodeSize rounded up to a multiple of 8: nodeSize 20 puts it at offset
    // 24, in one piece of 24 + t.size octets.
    const uint32_t valueAt = (l.nodeSize + 7u) & ~7u;
    auto* node = static_cast<UL_Link*>(allocate(valueAt + t.size, true, src));
    // parseField stores the address of this room in the node's element slot.
    if (!parseField(f, node, src, at(node, valueAt))) aaRaise(AAE_MSGPARAM, src, __LINE__);
    return node;
  }
  auto* node = static_cast<UL_Link*>(allocate(l.nodeSize, page, src));
  if (!parseField(f, node, src)) aaRaise(AAE_MSGPARAM, src, __LINE__);
  return node;
}

// The bound of the bounded lists of the thread's parses (ct_setListBound).
constinit thread_local uint32_t tListBound = 0;
// The values a row may carry: the receiver's (ct_setRowValueBound), and the
// described columns of the message being read (ct_setDescribedRowValues),
// which go first.
constinit thread_local uint32_t tRowValueBound = 0;
// kDescribedUnbounded in this variable means the message's description lifts every bound.
constinit thread_local uint32_t tDescribedRowValues = 0;

// The elements of a bounded list up to the first counted one past `bound`
// (every element counts in a list without `counts`); the rest is passed
// over (to the list's end, or element by element for an indefinite
// length), which leaves the level as its end does.
void parseBoundedList(const CtList& l, UL_Ring* ring, uint32_t bound, bool page, const char* src) {
  // The check at the top keeps bound + 1 counted elements: with bound 2, the third counted element
  // is appended, then counted is 3 > 2 and the rest is skipped.
  for (uint32_t counted = 0; !ct_atEnd();) {
    if (counted > bound) {
      aa_skip();
      return;
    }
    UL_Link* node = parseElement(l, page, src);
    ringAppend(ring, node);
    if (l.counts == nullptr || l.counts(node)) ++counted;
  }
}

// tDescribedRowValues of a message whose description bounds nothing.
constexpr uint32_t kDescribedUnbounded = UINT32_MAX;

// A list with a `counts` hook uses the thread's list bound, a row list the row-value bound, and
// any other list is unbounded (0).
uint32_t boundOf(const CtList& l) {
  if (l.counts != nullptr) return tListBound;
  if ((l.flags & CT_ROW_VALUES) == 0) return 0;
  return ct_rowValuesBound();
}

void parseList(const CtList& l, void* value, const char* src) {
  auto* ring = static_cast<UL_Ring*>(value);
  ringInit(ring);
  const bool page = (l.flags & CT_PAGE) != 0;
  const uint32_t bound = boundOf(l);
  if (bound != 0) {
    parseBoundedList(l, ring, bound, page, src);
  } else {
    // Every list of values takes this loop, a row's among them: it stays
    // free of the bound's tests.
    while (!ct_atEnd()) ringAppend(ring, parseElement(l, page, src));
  }
  // An empty list is refused unless CT_EMPTY_OK; the `parsed` hook sees only a complete ring.
  if (ring->count == 0 && (l.flags & CT_EMPTY_OK) == 0) aaRaise(AAE_OVFLO, src, __LINE__);
  if (l.parsed != nullptr) l.parsed(ring);
}

void parseNull(const char* src) {
  // NULL has no contents: a definite length of 0 leaves its level, an indefinite one must end at
  // once, and anything else is AAE_REQEOC.
  const int64_t remaining = eopenv[lev].remaining;
  if (remaining == 0) {
    aa_leaveLevel();
    return;
  }
  if (remaining < 0 && ber_chkend() == 2) return;
  aaRaise(AAE_REQEOC, src, __LINE__);
}

void parseContents(const CtType& t, void* value, const char* src) {
  const bool page = (t.flags & CT_PAGE) != 0;
  switch (t.kind) {
    case CtKind::Int:
      ber_getint(static_cast<int32_t*>(value));
      return;
    // The value is read through the 32-bit reader and then widened, so the stored int64 is the
    // sign-extended 32-bit value.
    case CtKind::Int64: {
      int32_t v = 0;
      ber_getint(&v);
      as<int64_t>(value) = v;
      return;
    }
    case CtKind::Bool:
      ber_getbit(static_cast<uint32_t*>(value));
      return;
    case CtKind::Null:
      parseNull(src);
      return;
    case CtKind::Text:
      as<char*>(value) = page ? ber_getstgv_page() : ber_getstgv();
      return;
    case CtKind::TextBuf:
      ber_getstg(t.arg, static_cast<char*>(value));
      return;
    case CtKind::Octv:
      if (page) ber_getoctv_page(static_cast<OctStgV*>(value));
      else ber_getoctv(static_cast<OctStgV*>(value));
      return;
    case CtKind::Octs:
      ber_getocts(t.arg, static_cast<OctStg*>(value));
      return;
    case CtKind::ObjIdV:
      ber_getobjv(static_cast<ObjIdV*>(value));
      return;
    case CtKind::BitW:
      ber_getbitw(static_cast<uint32_t*>(value));
      return;
    case CtKind::BitV:
      ber_getbitv(static_cast<BitStgV*>(value));
      return;
    case CtKind::Real:
      ber_getdouble(static_cast<double*>(value));
      return;
    case CtKind::Utc:
      ber_getutc(static_cast<BerTime*>(value));
      return;
    case CtKind::External:
      ber_getext(static_cast<ExternalValue*>(value));
      return;
    case CtKind::Seq:
      if (t.seq->form == CT_SET) parseSet(*t.seq, value, src);
      else parseSequence(*t.seq, value, src);
      return;
    case CtKind::List:
      parseList(*t.list, value, src);
      return;
    case CtKind::Custom:
      if (!t.custom->self) {
        // A custom parser that answers 0 failed on contents already opened, which is an error
        // here, not an absence.
        if (t.custom->parse(value) == 0) aaRaise(AAE_MSGPARAM, src, __LINE__);
        return;
      }
      break;
    default:
      break;
  }
  // A self-identifying type in the place of contents: its element must be there.
  if (!parseSelf(t, value, src)) aaRaise(AAE_MSGPARAM, src, __LINE__);
}

bool parseSelf(const CtType& t, void* value, const char* src) {
  // False means the self-identifying element is not there; nothing of it was consumed by the
  // choice path in that case.
  switch (t.kind) {
    case CtKind::Choice:
      return parseChoice(*t.choice, value, src);
    case CtKind::Any:
      return ber_getany(static_cast<BerAny*>(value)) != 0;
    case CtKind::Custom:
      return t.custom->parse(value) != 0;
    default:
      parseContents(t, value, src);
      return true;
  }
}

// A value of type t under the identifier `code` is a run of elements: a
// SEQUENCE, SET or list, or whatever stands as a universal SEQUENCE or SET.
bool holdsElements(const CtType& t, uint32_t code) {
  // Codes 16 and 17 are the universal SEQUENCE and SET identifiers, which are constructed whatever
  // the type.
  return t.kind == CtKind::Seq || t.kind == CtKind::List || code == 16 || code == 17;
}

// `room`, when given, is where an indirect value goes (zeroed, t.size
// octets); otherwise it is allocated.
bool parseField(const CtField& f, void* base, const char* src, void* room) {
  uint8_t* slot = at(base, f.offset);
  const CtType& t = *f.type;
  const bool indirect = (f.flags & CT_INDIRECT) != 0;
  const bool page = (t.flags & CT_PAGE) != 0;
  // A CT_SELF field has no identifier of its own, so the type probes for itself. An indirect value
  // is allocated before that probe, and the slot gets NULL when the element is absent.
  if (f.code == CT_SELF) {
    if (!indirect) return parseSelf(t, slot, src);
    void* value = room != nullptr ? room : allocate(t.size, page, src);
    const bool there = parseSelf(t, value, src);
    as<void*>(slot) = there ? value : nullptr;
    return there;
  }
  const bool val = (f.flags & CT_VALPROBE) != 0;
  // The field's identifier is not next: the caller fills the field as absent.
  if (probe(f.code, val) < 0) return false;
  // An explicit tag, CT_CONS, or an element-holding type must arrive constructed;
  // aa_requireConstructed still lets an empty primitive one through.
  if (cons == 0 && ((f.flags & (CT_EXPLICIT | CT_CONS)) != 0 || holdsElements(t, f.code)))
    aa_requireConstructed(src, __LINE__);
  void* value = slot;
  if (indirect) {
    value = room != nullptr ? room : allocate(t.size, page, src);
    // The pointer is stored before the contents are read, so the slot already refers to the value
    // if the pass escapes midway.
    as<void*>(slot) = value;
  }
  if ((f.flags & CT_EXPLICIT) == 0) {
    parseContents(t, value, src);
    return true;
  }
  if (f.inner == CT_SELF) {
    if (!parseSelf(t, value, src)) aaRaise(AAE_MSGPARAM, src, __LINE__);
  } else {
    if (probe(f.inner, val) < 0) aaRaise(AAE_MSGPARAM, src, __LINE__);
    if (cons == 0 && holdsElements(t, f.inner)) aa_requireConstructed(src, __LINE__);
    parseContents(t, value, src);
  }
  if (!ct_atEnd()) aaRaise(AAE_REQEOC, src, __LINE__);
  return true;
}

// ---------------------------------------------------------------------------
// Format

int64_t formatSelf(const CtType& t, void* value, const char* src);
int64_t formatContents(const CtType& t, void* value, const char* src);
int64_t formatField(const CtField& f, void* base, const char* src);

// Identifier and length of `code` around n octets; SEQUENCE and SET are
// constructed also when empty.
int64_t addIdentifier(uint32_t code, bool constructed, int64_t n) {
  // Setting 0x20 marks the identifier constructed; SEQUENCE and SET always get it, even with no
  // contents.
  uint32_t cls = clsOf(code);
  if (constructed || code == 16 || code == 17) cls |= 0x20;
  return ber_addid(cls, tagOf(code), n);
}

// OPTIONAL, DEFAULT and FILL fields are decided by their mask bit, NONZERO by the value in its own
// width, NONNULL by the pointer.
bool present(const CtField& f, void* base, uint32_t mask) {
  uint8_t* slot = at(base, f.offset);
  switch (f.presence) {
    case CT_MANDATORY:
      return true;
    case CT_NONZERO:
      return f.type->kind == CtKind::Int64 ? as<int64_t>(slot) != 0 : as<int32_t>(slot) != 0;
    case CT_NONNULL:
      return as<void*>(slot) != nullptr;
    default:
      return (mask & f.bit) != 0;
  }
}

int64_t formatSeq(const CtSeq& s, void* rec, const char* src) {
  // Without a mask word every mask-decided field counts as absent; validType refuses such fields
  // in a maskless sequence.
  const uint32_t mask = s.maskOffset >= 0 ? as<uint32_t>(at(rec, static_cast<uint32_t>(s.maskOffset))) : 0;
  int64_t n = 0;
  // Output is written in front of what is already there, so fields go last to first to come out in
  // declared order.
  for (size_t i = s.fields.size(); i-- > 0;)
    if (present(s.fields[i], rec, mask)) n += formatField(s.fields[i], rec, src);
  return n;
}

int64_t formatChoice(const CtChoice& c, void* value, const char* src) {
  // The kind word written by parseChoice selects the alternative; a code with no alternative
  // cannot be written.
  const CtField* alt = find(c.alts, as<uint32_t>(at(value, c.codeOffset)));
  if (alt == nullptr) aaRaise(AAE_NONSPEC, src, __LINE__);
  return formatField(*alt, value, src);
}

// Last node first, so that the elements stand in ring order. A list that
// the parse would refuse for having no elements is not written either: the
// sender gets the error instead of its peer.
int64_t formatList(const CtList& l, void* value, const char* src) {
  auto* ring = static_cast<UL_Ring*>(value);
  // A zeroed ring (next NULL) counts as empty too, as does a ring whose sentinel points to itself.
  if ((l.flags & CT_EMPTY_OK) == 0 && (ring->links.next == nullptr || ring->links.next == &ring->links))
    aaRaise(AAE_OVFLO, src, __LINE__);
  int64_t n = 0;
  for (UL_Link* p = ring->links.prev; p != nullptr && p != &ring->links; p = p->prev)
    n += formatField(l.element, p, src);
  return n;
}

// Octets in place, primitive.
int64_t addInPlace(const uint8_t* p, size_t n) {
  // The n octets go out through the copy hook; cons 0 marks the element primitive for the
  // identifier that follows.
  if (n > 0) aa_copy(p, nullptr, n);
  cons = 0;
  return static_cast<int64_t>(n);
}

int64_t formatContents(const CtType& t, void* value, const char* src) {
  switch (t.kind) {
    case CtKind::Int:
      return ber_addint(as<int32_t>(value));
    case CtKind::Int64:
      // Only the low 32 bits of the int64 are written, reinterpreted as a signed 32-bit value.
      return ber_addint(static_cast<int32_t>(static_cast<uint32_t>(as<int64_t>(value))));
    case CtKind::Bool:
      return ber_addbit(as<uint32_t>(value));
    case CtKind::Null:
      cons = 0;
      return 0;
    case CtKind::Text:
      return ber_addstgv(as<char*>(value));
    case CtKind::TextBuf: {
      const char* s = static_cast<const char*>(value);
      // strnlen stops at t.arg, so a buffer filled to its full size without a terminator is
      // written whole.
      return addInPlace(reinterpret_cast<const uint8_t*>(s), strnlen(s, t.arg));
    }
    case CtKind::Octv:
      return ber_addoctv(static_cast<OctStgV*>(value));
    case CtKind::Octs: {
      const auto* o = static_cast<const OctStg*>(value);
      // A fixed octet string longer than its declared capacity is refused before anything is
      // written.
      if (o->length > t.arg) aaRaise(AAE_OVFLO, src, __LINE__);
      return ber_addocts(o);
    }
    case CtKind::ObjIdV:
      return ber_addobjv(static_cast<ObjIdV*>(value));
    case CtKind::BitW:
      return ber_addbitw(t.arg, as<uint32_t>(value));
    case CtKind::BitV:
      return ber_addbitv(static_cast<BitStgV*>(value));
    case CtKind::Real:
      return ber_adddouble(as<double>(value));
    case CtKind::Utc:
      return ber_addutc(static_cast<const BerTime*>(value));
    case CtKind::External:
      return ber_addext(static_cast<ExternalValue*>(value));
    case CtKind::Seq:
      return formatSeq(*t.seq, value, src);
    case CtKind::List:
      return formatList(*t.list, value, src);
    default:
      return formatSelf(t, value, src);
  }
}

int64_t formatSelf(const CtType& t, void* value, const char* src) {
  switch (t.kind) {
    case CtKind::Choice:
      return formatChoice(*t.choice, value, src);
    case CtKind::Any:
      return ber_addany(static_cast<const BerAny*>(value));
    case CtKind::Custom:
      return t.custom->format(value);
    default:
      return formatContents(t, value, src);
  }
}

int64_t formatField(const CtField& f, void* base, const char* src) {
  void* value = at(base, f.offset);
  if ((f.flags & CT_INDIRECT) != 0) {
    value = as<void*>(value);
    // present() has already skipped absent optional fields, so a NULL reaching here is an indirect
    // field declared present.
    if (value == nullptr) aaRaise(AAE_MSGPARAM, src, __LINE__);
  }
  const CtType& t = *f.type;
  if (f.code == CT_SELF) return formatSelf(t, value, src);
  // X.690 writes every SEQUENCE, SET and SEQUENCE OF constructed, also one
  // tagged implicitly that holds no element (A0 00, never 80 00).
  const bool structured = t.kind == CtKind::Seq || t.kind == CtKind::List;
  if ((f.flags & CT_EXPLICIT) == 0)
    return addIdentifier(f.code, structured || (f.flags & CT_CONS) != 0, formatContents(t, value, src));
  int64_t n;
  if (f.inner == CT_SELF) n = formatSelf(t, value, src);
  else n = addIdentifier(f.inner, structured, formatContents(t, value, src));
  // The inner element, with its own identifier or self-written, becomes the contents of the outer
  // explicit identifier.
  return addIdentifier(f.code, (f.flags & CT_CONS) != 0, n);
}

// ---------------------------------------------------------------------------
// Descriptor checks

bool validType(const CtType& t, int depth);

// Tag numbers up to 30 fit in a single identifier octet; value probes require that of both
// identifiers.
bool lowTag(uint32_t code) { return code == CT_SELF || (code & 0x1FFF) <= 30; }

bool validField(const CtField& f, int depth) {
  if (f.type == nullptr) return false;
  const CtType& t = *f.type;
  const bool explicitly = (f.flags & CT_EXPLICIT) != 0;
  // Self-identifying types may stand only as CT_SELF fields or as the inner part of an explicit
  // tag; a non-self type always needs an identifier.
  if (f.code == CT_SELF) {
    if (!isSelf(t) || explicitly) return false;
  } else if (explicitly && f.inner == CT_SELF) {
    if (!isSelf(t)) return false;
  } else if (isSelf(t)) {
    return false;
  }
  if ((f.flags & CT_VALPROBE) != 0 && (!lowTag(f.code) || !lowTag(f.inner))) return false;
  // An indirect field needs a size to allocate, and CT_ALONE is meaningful only for OPTIONAL
  // fields.
  if ((f.flags & CT_INDIRECT) != 0 && t.size == 0) return false;
  if ((f.flags & CT_ALONE) != 0 && f.presence != CT_OPTIONAL) return false;
  switch (f.presence) {
    case CT_DEFAULT:
    case CT_FILL:
    case CT_NONZERO:
      if (t.kind != CtKind::Int && t.kind != CtKind::Int64 && t.kind != CtKind::Bool) return false;
      if ((f.flags & CT_INDIRECT) != 0) return false;
      break;
    case CT_NONNULL:
      // NONNULL is decided by a pointer, so it requires an indirect field.
      if ((f.flags & CT_INDIRECT) == 0) return false;
      break;
    default:
      break;
  }
  return validType(t, depth + 1);
}

// Distinct non-self identifiers.
bool distinctCodes(std::span<const CtField> fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    // A CT_SELF code cannot be matched by find against a peeked identifier, so sets and choices
    // refuse it.
    if (fields[i].code == CT_SELF) return false;
    for (size_t j = i + 1; j < fields.size(); ++j)
      if (fields[i].code == fields[j].code) return false;
  }
  return true;
}

bool validType(const CtType& t, int depth) {
  // The depth limit also ends the check on descriptors that refer back to themselves.
  if (depth > 32) return false;
  switch (t.kind) {
    case CtKind::TextBuf:
    case CtKind::Octs:
      // The size covers the capacity plus a terminator (TextBuf) or a 4-octet header (Octs): Octs
      // with arg 16 must have size 20.
      return t.arg > 0 && t.size == t.arg + (t.kind == CtKind::Octs ? 4 : 1);
    case CtKind::BitW:
      return t.arg > 0 && t.arg <= 32;
    case CtKind::Seq: {
      if (t.seq == nullptr) return false;
      const CtSeq& s = *t.seq;
      for (const CtField& f : s.fields) {
        if (!validField(f, depth)) return false;
        const bool needsMask = f.presence == CT_OPTIONAL || f.presence == CT_DEFAULT || f.presence == CT_FILL;
        if (needsMask && (f.bit == 0 || s.maskOffset < 0)) return false;
      }
      if (s.form == CT_SET) {
        if (!distinctCodes(s.fields)) return false;
        uint32_t bits = 0;
        for (const CtField& f : s.fields) {
          // Each set field needs its own non-zero bit for the duplicate check, and NONZERO or
          // NONNULL fields are excluded because a set is read back through mask bits only.
          if (f.bit == 0 || (bits & f.bit) != 0 || f.presence == CT_NONZERO || f.presence == CT_NONNULL) return false;
          bits |= f.bit;
        }
      }
      return true;
    }
    case CtKind::Choice: {
      if (t.choice == nullptr || t.choice->alts.empty() || !distinctCodes(t.choice->alts)) return false;
      const uint8_t val = t.choice->alts[0].flags & CT_VALPROBE;
      for (const CtField& f : t.choice->alts)
        if ((f.flags & CT_VALPROBE) != val || !validField(f, depth)) return false;
      return true;
    }
    case CtKind::List: {
      if (t.list == nullptr) return false;
      const CtField& e = t.list->element;
      const uint32_t room = (e.flags & CT_INDIRECT) != 0 ? sizeof(void*) : (e.type != nullptr ? e.type->size : 0);
      // The element must be mandatory, sit after the node's link header, and its slot (a pointer
      // when indirect) must fit inside nodeSize.
      if (e.presence != CT_MANDATORY || e.offset < sizeof(UL_Link) || e.offset + room > t.list->nodeSize) return false;
      return validField(e, depth);
    }
    case CtKind::Custom:
      return t.custom != nullptr && t.custom->parse != nullptr && t.custom->format != nullptr;
    default:
      return true;
  }
}

}  // namespace

// A level of definite length ends at its end only (two zero octets inside it
// are contents), one of indefinite length at its end-of-contents octets.
bool ct_atEnd() {
  // A NULL eop marks an indefinite level, which ends only when ber_chkend reports 2. A definite
  // level is first normalised so that a cursor at a buffer's end compares equal to an eop kept in
  // next-buffer form.
  if (eop[lev] == nullptr) return ber_chkend() == 2;
  aa_normalise();
  if (aapdu != eop[lev]) return false;
  aa_leaveLevel();
  return true;
}

// Returns the previous bound so a caller can put it back; the bound is per thread.
uint32_t ct_setListBound(uint32_t bound) {
  uint32_t& b = tListBound;
  const uint32_t before = b;
  b = bound;
  return before;
}

uint32_t ct_setRowValueBound(uint32_t bound) {
  uint32_t& b = tRowValueBound;
  const uint32_t before = b;
  b = bound;
  return before;
}

uint32_t ct_rowValuesBound() {
  // A described count wins over the receiver's bound; kDescribedUnbounded maps to 0, which boundOf
  // treats as unbounded.
  const uint32_t described = tDescribedRowValues;
  if (described == 0) return tRowValueBound;
  return described == kDescribedUnbounded ? 0 : described;
}

void ct_setDescribedRowValues(uint32_t values) { tDescribedRowValues = values; }

void ct_setDescribedRowsUnbounded() { tDescribedRowValues = kDescribedUnbounded; }

void ct_forgetDescribedRows() { tDescribedRowValues = 0; }

// UINT32_MAX on success; 0 only when a self-identifying type's element is absent; a NULL value
// leaves the pass with AAE_MSGPARAM.
uint32_t ct_parseType(const CtType& t, void* value, const char* src) {
  if (value == nullptr) aaRaise(AAE_MSGPARAM, src, __LINE__);
  if (isSelf(t)) return parseSelf(t, value, src) ? UINT32_MAX : 0;
  parseContents(t, value, src);
  return UINT32_MAX;
}

uint32_t ct_parseField(const CtField& f, void* base, const char* src) {
  if (base == nullptr) aaRaise(AAE_MSGPARAM, src, __LINE__);
  // UINT32_MAX when the field's element was read, 0 when it was absent and nothing was filled in.
  return parseField(f, base, src) ? UINT32_MAX : 0;
}

int64_t ct_formatType(const CtType& t, void* value, const char* src) {
  if (value == nullptr) aaRaise(AAE_MSGPARAM, src, __LINE__);
  // A self-identifying type writes its own identifier; any other type yields contents only,
  // without an identifier.
  return isSelf(t) ? formatSelf(t, value, src) : formatContents(t, value, src);
}

int64_t ct_formatField(const CtField& f, void* base, const char* src) {
  if (base == nullptr) aaRaise(AAE_MSGPARAM, src, __LINE__);
  return formatField(f, base, src);
}

// Checks the whole descriptor tree from depth 0; false on the first inconsistent field or type.
bool ct_valid(const CtType& t) { return validType(t, 0); }
