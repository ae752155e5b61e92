// Named parse and format functions of the SQL types of both families.
#include "src/asn1/rda_sql.h"

#include "src/asn1/ber_length.h"
#include "src/asn1/decode_tree.h"

static_assert(offsetof(RDAResultNode, row) == offsetof(RDAXOPENResultNode, row) &&
                  offsetof(RDAResultVals, mask) == offsetof(RDAXOPENResultVals, mask) &&
                  offsetof(RDAResultVals, values) == offsetof(RDAXOPENResultVals, values),
              "one test of a row serves both families");

bool rdaRowHasValues(const void* node) {
  const RDAResultVals& row = static_cast<const RDAResultNode*>(node)->row;
  const UL_Link* first = row.values.values.links.next;
  return (row.mask & 2u) != 0 && first != nullptr && first != &row.values.values.links;
}

namespace {

// The flags word of a description (SQLDataTypeDescr [3]): the bits that
// change how many values a column takes in a row.
constexpr uint32_t kDescrLong = 4;           // a long value, sent in parts
constexpr uint32_t kDescrSkip = 1u << 30;    // no result column: no value
constexpr uint32_t kDescrArrayMask = 1u << 2;  // presence bit of [2]: an array column

}  // namespace

void rdaDescribedRowsXopen(const UL_Ring* specs) {
  uint32_t values = 0;
  if (specs->links.next != nullptr)
    for (const UL_Link* l = specs->links.next; l != &specs->links; l = l->next) {
      const auto* d = static_cast<const RDAXOPENSQLDataTypeDescr*>(reinterpret_cast<const RDADescrNode*>(l)->descr);
      if (d == nullptr) continue;
      const auto flags = static_cast<uint32_t>(d->number);
      if ((flags & kDescrSkip) != 0) continue;
      if ((flags & kDescrLong) != 0 || (d->mask & kDescrArrayMask) != 0) {
        ct_setDescribedRowsUnbounded();
        return;
      }
      ++values;
    }
  if (values != 0) ct_setDescribedRowValues(values);
  else ct_setDescribedRowsUnbounded();
}

uint32_t rdaParseFlagTrue(void*) {
  uint32_t ignored = 0;
  ber_getbit(&ignored);
  return 1;
}
int64_t rdaFormatFlagTrue(void*) { return ber_addbit(1); }

namespace {

// A type that reads its own universal SEQUENCE identifier.
template <const CtType& T>
inline constexpr CtField kWhole = ctField(ctUniv(16), T, 0);
template <const CtType& T>
inline constexpr CtField kWholeAllocated = ctField(ctUniv(16), T, 0).indirect();

// A record of its own: allocated, then read; null when its element is not there.
template <class Rec>
Rec* parseAllocated(const CtField& f, const char* src) {
  void* slot = nullptr;
  return ct_parseField(f, &slot, src) != 0 ? static_cast<Rec*>(slot) : nullptr;
}
template <class Rec>
Rec* parseContentsAllocated(const CtType& t, const char* src) {
  auto* rec = static_cast<Rec*>((t.flags & CT_PAGE) != 0 ? aamallocFromPage(sizeof(Rec)) : aamalloc(sizeof(Rec)));
  if (rec == nullptr) aaRaise(AAE_NOMEM, src, __LINE__);
  (void)ct_parseType(t, rec, src);
  return rec;
}

}  // namespace

RDA_CODECS_DEF(SQLDBLStmt, RDASQLDBLStmt, RDASQLDBLStmt, kRdaSQLDBLStmt, kRdaXopenSQLDBLStmt)
RDA_CODECS_DEF(SQLDBLArgSpec, RDAList, RDAList, kRdaSQLDBLArgSpec, kRdaXopenSQLDBLArgSpec)
RDA_CODECS_DEF(SQLDBLResultSpec, RDAList, RDAList, kRdaSQLDBLResultSpec, kRdaXopenSQLDBLResultSpec)
RDA_CODECS_DEF(ListOfSDTD, RDAList, RDAList, kRdaListOfSDTD, kRdaXopenListOfSDTD)
RDA_CODECS_DEF(SQLValList, RDASQLValList, RDASQLValList, kRdaSQLValList, kRdaXopenSQLValList)
RDA_CODECS_DEF(ListOfSQLVal, RDAList, RDAList, kRdaListOfSQLVal, kRdaXopenListOfSQLVal)
RDA_CODECS_DEF(ListOfSDAV, RDAList, RDAList, kRdaListOfSDAV, kRdaXopenListOfSDAV)
RDA_CODECS_DEF(DBLArgs, RDADBLArgs, RDADBLArgs, kRdaDBLArgs, kRdaXopenDBLArgs)
RDA_CODECS_DEF(ListOfResultVals, RDAList, RDAList, kRdaListOfResultVals, kRdaXopenListOfResultVals)

namespace {

// The type code of the next element of the value's SEQUENCE, not read: 0 at
// its end (also at an end-of-contents), as the CHOICE's look-ahead gives it.
int32_t peekValueCode() {
  aa_normalise();
  if (eop[lev] == aapdu) return 0;
  return ber_peektypeVal();
}

// Opens the context-specific element [tag] that the look-ahead found.
void openValue(uint32_t tag, const char* src) {
  if (ber_getidForVal(0x80, static_cast<int32_t>(tag)) < 0) aaRaise(AAE_MSGPARAM, src, __LINE__);
}

OctStg* inlineOcts(void* numeric) { return static_cast<OctStg*>(numeric); }

// The value alternative of an ISO SQLVal; false when the next element is
// none of them (the code is then left as it was).
bool readIsoValue(RDASQLValue& v) {
  const int32_t code = peekValueCode();
  const uint32_t tag = static_cast<uint32_t>(code) - 0x4000u;
  if (tag > 7) return false;
  v.code = static_cast<uint32_t>(code);
  openValue(tag, kRdaIsoSrc);
  switch (tag) {
    case 0:
      ber_getoctv(&v.octets);
      break;
    case 1:
    case 2:
      ber_getocts(RDA_NUMERIC_MAX, inlineOcts(&v.numeric));
      break;
    case 3:
    case 4:
      ber_getint(&v.integer);
      break;
    default:
      ber_getdouble(&v.real);
      break;
  }
  return true;
}

bool readXopenValue(RDAXOPENSQLValue& v) {
  const int32_t code = peekValueCode();
  const uint32_t tag = static_cast<uint32_t>(code) - 0x4000u;
  if (tag > 27 || (tag > 14 && tag != 27)) return false;
  v.code = static_cast<uint32_t>(code);
  openValue(tag, kRdaXopenSrc);
  switch (tag) {
    case 0:
    case 10:
    case 13:
    case 14:
      ber_getoctv_page(&v.octets);
      break;
    case 1:
    case 2:
      ber_getocts(RDA_XOPEN_NUMERIC_MAX, inlineOcts(&v.numeric));
      break;
    case 3:
    case 4:
      ber_getint(&v.integer);
      break;
    case 5:
    case 6:
    case 7:
      ber_getdouble(&v.real);
      break;
    case 8:
      ber_getstg(RDA_DATETIME_MAX, v.dateTime);
      break;
    case 9:
      ber_getstg(RDA_SHORT_TEXT_MAX, v.shortText);
      break;
    case 11:
      ber_getbitw(&v.bits);
      break;
    case 12:
      ber_getbitv(&v.bitString);
      break;
    default:  // 27
      ber_getbit(&v.boolean);
      break;
  }
  return true;
}

// [30] INTEGER: true when it is the next element (read into *indicator).
bool readIndicator(int32_t* indicator) {
  if (ber_getidForVal(0x80, 30) < 0) return false;
  ber_getint(indicator);
  return true;
}

// The end of the value's SEQUENCE: nothing may follow what was read.
void valueEnd(const char* src) {
  if (!ct_atEnd()) aaRaise(AAE_REQEOC, src, __LINE__);
}

// The values of a row (the contents of [1] of the row's SQLValList): as
// many as there are, or, under a bound, up to the first one past it and
// the rest passed over unread (which leaves the level as its end does).
// Each value's node and record are one page piece, the record right after
// the node. A row has at least one value.
void readRowValues(RDAList& ring) {
  ring.links.next = ring.links.prev = &ring.links;
  ring.count = 0;
  constexpr size_t kValueAt = (sizeof(RDAValNode) + 7) & ~size_t{7};
  const uint32_t bound = ct_rowValuesBound();
  for (uint32_t counted = 0; !ct_atEnd(); ++counted) {
    if (bound != 0 && counted > bound) {
      aa_skip();
      break;
    }
    auto* node = static_cast<RDAValNode*>(aamallocFromPage(kValueAt + sizeof(RDAXOPENSQLVal)));
    if (node == nullptr) aaRaise(AAE_NOMEM, kRdaXopenSrc, __LINE__);
    if (ber_getidForVal(0, 16) < 0) aaRaise(AAE_MSGPARAM, kRdaXopenSrc, __LINE__);
    aa_requireConstructed(kRdaXopenSrc, __LINE__);
    node->val = reinterpret_cast<uint8_t*>(node) + kValueAt;
    (void)rdaParseXopenSQLValContents(node->val);
    node->links.next = &ring.links;
    node->links.prev = ring.links.prev;
    ring.links.prev->next = &node->links;
    ring.links.prev = &node->links;
    ++ring.count;
  }
  if (ring.count == 0) aaRaise(AAE_OVFLO, kRdaXopenSrc, __LINE__);
}

}  // namespace

// [0] (an exception, rare) by its descriptor; [1] around the CHOICE of the
// values, whose one alternative is [1].
uint32_t rdaParseXopenResultValsContents(void* record) {
  auto* r = static_cast<RDAXOPENResultVals*>(record);
  if (ct_parseField(kRdaXopenResultValsFields[0], r, kRdaXopenSrc) == 0) r->exception = nullptr;
  uint32_t mask = 0;
  if (ber_getidForVal(0x80, 1) >= 0) {
    aa_requireConstructed(kRdaXopenSrc, __LINE__);
    const int32_t code = peekValueCode();
    if (code != 0x4001) aaRaise(AAE_MSGPARAM, kRdaXopenSrc, __LINE__);
    r->values.code = static_cast<uint32_t>(code);
    openValue(1, kRdaXopenSrc);
    aa_requireConstructed(kRdaXopenSrc, __LINE__);
    readRowValues(r->values.values);
    if (!ct_atEnd()) aaRaise(AAE_REQEOC, kRdaXopenSrc, __LINE__);
    mask = 2u;
  }
  valueEnd(kRdaXopenSrc);
  r->mask = mask;
  return 1;
}
int64_t rdaFormatXopenResultValsContents(void* record) {
  return ct_formatType(kRdaXopenResultVals, record, kRdaXopenSrc);
}

namespace {

// The elements of a description's type, each its descriptor's step: a
// mandatory element missing is error 3, contents left over error 4.
void mandatoryId(int32_t cls, int32_t tag) {
  if (ber_getid(cls, tag) < 0) aaRaise(AAE_MSGPARAM, kRdaXopenSrc, __LINE__);
}
void mandatoryInt(int32_t tag, int32_t* v) {
  mandatoryId(0, tag);
  ber_getint(v);
}
// An OPTIONAL INTEGER: `bit` in the mask when it is there.
uint32_t optionalInt(int32_t tag, int32_t* v, uint32_t bit) {
  if (ber_getid(0, tag) < 0) return 0;
  ber_getint(v);
  return bit;
}
uint32_t optionalCharSet(ObjIdV* charSet) {
  if (ber_getid(0, 6) < 0) return 0;
  ber_getobjv(charSet);
  return 1u;
}
void typeEnd() {
  if (!ct_atEnd()) aaRaise(AAE_REQEOC, kRdaXopenSrc, __LINE__);
}

// The CHOICE of an X/Open description's type, [5]..[20] and [32]: none of
// them there is error 7.
void readXopenType(RDASQLType& t) {
  const int32_t code = ber_peektype();
  const uint32_t tag = static_cast<uint32_t>(code) - 0x4000u;
  if (tag != 32 && (tag < 5 || tag > 20)) aaRaise(AAE_NOTINCHOICE, kRdaXopenSrc, __LINE__);
  t.code = static_cast<uint32_t>(code);
  mandatoryId(0x80, static_cast<int32_t>(tag));
  aa_requireConstructed(kRdaXopenSrc, __LINE__);
  switch (tag) {
    case 5:
    case 19: {
      RDACharType& c = t.character;
      const uint32_t mask = optionalCharSet(&c.charSet);
      mandatoryInt(2, &c.length);
      mandatoryId(0, 1);
      ber_getbit(&c.flag);
      typeEnd();
      c.mask = mask;
      return;
    }
    case 8:
    case 9:
      mandatoryInt(2, &t.number.first);
      mandatoryInt(10, &t.number.second);
      break;
    case 13: {
      RDADateTimeType& d = t.dateTime;
      mandatoryInt(10, &d.kind);
      const uint32_t mask = optionalInt(2, &d.precision, 1u << 1);
      typeEnd();
      d.mask = mask;
      return;
    }
    case 14: {
      RDAIntervalType& i = t.interval;
      mandatoryInt(10, &i.kind);
      mandatoryInt(2, &i.leading);
      const uint32_t mask = optionalInt(2, &i.fraction, 1u << 2);
      typeEnd();
      i.mask = mask;
      return;
    }
    case 15:
    case 20: {
      RDAVarCharType& v = t.varChar;
      const uint32_t mask = optionalCharSet(&v.charSet);
      mandatoryInt(2, &v.maxLength);
      typeEnd();
      v.mask = mask;
      return;
    }
    case 16:
    case 17:
    case 18:
      mandatoryInt(2, &t.length);
      break;
    case 32: {
      // A NULL: empty, primitive or closed at once by its end-of-contents.
      mandatoryId(0, 5);
      const int64_t remaining = eopenv[lev].remaining;
      if (remaining == 0) aa_leaveLevel();
      else if (remaining >= 0 || ber_chkend() != 2) aaRaise(AAE_REQEOC, kRdaXopenSrc, __LINE__);
      break;
    }
    default:  // 6, 7, 10, 11, 12
      mandatoryInt(2, &t.number.first);
      mandatoryInt(2, &t.number.second);
      break;
  }
  typeEnd();
}

}  // namespace

// [0] DEFAULT TRUE, [1], [2], [3] (0 when absent), [4], the type. What an
// absent [1], [2] or [4] would hold is left as the record had it.
uint32_t rdaParseXopenDescrContents(void* record) {
  auto* d = static_cast<RDAXOPENSQLDataTypeDescr*>(record);
  uint32_t mask = 1u << 0;
  if (ber_getid(0x80, 0) >= 0) ber_getbit(&d->nullable);
  else d->nullable = 1;
  if (ber_getid(0x80, 1) >= 0) {
    d->colName = ber_getstgv();
    mask |= 1u << 1;
  }
  if (ber_getid(0x80, 2) >= 0) {
    (void)rdaParseFlagTrue(nullptr);
    mask |= 1u << 2;
  }
  if (ber_getid(0x80, 3) >= 0) ber_getint(&d->number);
  else d->number = 0;
  if (ber_getid(0x80, 4) >= 0) {
    d->name = ber_getstgv();
    mask |= 1u << 4;
  }
  readXopenType(d->type);
  if (!ct_atEnd()) aaRaise(AAE_REQEOC, kRdaXopenSrc, __LINE__);
  d->mask = mask;
  return 1;
}
int64_t rdaFormatXopenDescrContents(void* record) {
  return ct_formatType(kRdaXopenSQLDataTypeDescr, record, kRdaXopenSrc);
}

// ISO: [30] is looked for after a value too.
uint32_t rdaParseSQLValContents(void* record) {
  auto* v = static_cast<RDASQLVal*>(record);
  uint32_t mask = readIsoValue(v->value) ? 1u : 0u;
  if (readIndicator(&v->indicator)) mask |= 2u;
  valueEnd(kRdaIsoSrc);
  v->mask = mask;
  return 1;
}
int64_t rdaFormatSQLValContents(void* record) { return ct_formatType(kRdaSQLVal, record, kRdaIsoSrc); }

// X/Open: [30] only in the place of a value.
uint32_t rdaParseXopenSQLValContents(void* record) {
  auto* v = static_cast<RDAXOPENSQLVal*>(record);
  uint32_t mask = 0;
  if (readXopenValue(v->value)) mask = 1u;
  else if (readIndicator(&v->indicator)) mask = 2u;
  valueEnd(kRdaXopenSrc);
  v->mask = mask;
  return 1;
}
int64_t rdaFormatXopenSQLValContents(void* record) {
  return ct_formatType(kRdaXopenSQLVal, record, kRdaXopenSrc);
}

uint32_t aRDAResultVals(RDAResultVals* record) { return ct_parseField(kWhole<kRdaResultVals>, record, kRdaIsoSrc); }
int64_t fRDAResultVals(RDAResultVals* record) { return ct_formatField(kWhole<kRdaResultVals>, record, kRdaIsoSrc); }
uint32_t aRDAXOPENResultVals(RDAXOPENResultVals* record) {
  return ct_parseField(kWhole<kRdaXopenResultVals>, record, kRdaXopenSrc);
}
int64_t fRDAXOPENResultVals(RDAXOPENResultVals* record) {
  return ct_formatField(kWhole<kRdaXopenResultVals>, record, kRdaXopenSrc);
}

RDASQLVal* aRDASQLVal() { return parseAllocated<RDASQLVal>(kWholeAllocated<kRdaSQLVal>, kRdaIsoSrc); }
int64_t fRDASQLVal(RDASQLVal* record) { return ct_formatField(kWhole<kRdaSQLVal>, record, kRdaIsoSrc); }
RDAXOPENSQLVal* aRDAXOPENSQLVal() {
  return parseAllocated<RDAXOPENSQLVal>(kWholeAllocated<kRdaXopenSQLVal>, kRdaXopenSrc);
}
int64_t fRDAXOPENSQLVal(RDAXOPENSQLVal* record) {
  return ct_formatField(kWhole<kRdaXopenSQLVal>, record, kRdaXopenSrc);
}

RDASQLDataTypeDescr* aRDASQLDataTypeDescr() {
  return parseAllocated<RDASQLDataTypeDescr>(kWholeAllocated<kRdaSQLDataTypeDescr>, kRdaIsoSrc);
}
int64_t fRDASQLDataTypeDescr(RDASQLDataTypeDescr* record) {
  return ct_formatField(kWhole<kRdaSQLDataTypeDescr>, record, kRdaIsoSrc);
}
RDAXOPENSQLDataTypeDescr* aRDAXOPENSQLDataTypeDescr() {
  return parseAllocated<RDAXOPENSQLDataTypeDescr>(kWholeAllocated<kRdaXopenSQLDataTypeDescr>, kRdaXopenSrc);
}
int64_t fRDAXOPENSQLDataTypeDescr(RDAXOPENSQLDataTypeDescr* record) {
  return ct_formatField(kWhole<kRdaXopenSQLDataTypeDescr>, record, kRdaXopenSrc);
}

RDASQLDBLExcp* aRDASQLDBLExcp() { return parseContentsAllocated<RDASQLDBLExcp>(kRdaSQLDBLExcp, kRdaIsoSrc); }
int64_t fRDASQLDBLExcp(RDASQLDBLExcp* record) { return ct_formatType(kRdaSQLDBLExcp, record, kRdaIsoSrc); }
RDAXOPENSQLDBLExcp* aRDAXOPENSQLDBLExcp() {
  return parseContentsAllocated<RDAXOPENSQLDBLExcp>(kRdaXopenSQLDBLExcp, kRdaXopenSrc);
}
int64_t fRDAXOPENSQLDBLExcp(RDAXOPENSQLDBLExcp* record) {
  return ct_formatType(kRdaXopenSQLDBLExcp, record, kRdaXopenSrc);
}

uint32_t aRDAXOPENSQLDiag(RDAXOPENSQLDiag* record) { return ct_parseType(kRdaXopenSQLDiag, record, kRdaXopenSrc); }
int64_t fRDAXOPENSQLDiag(RDAXOPENSQLDiag* record) { return ct_formatType(kRdaXopenSQLDiag, record, kRdaXopenSrc); }
uint32_t aRDAXOPENExcpInfo(RDAXOPENExcpInfo* record) {
  return ct_parseField(kWhole<kRdaXopenExcpInfo>, record, kRdaXopenSrc);
}
int64_t fRDAXOPENExcpInfo(RDAXOPENExcpInfo* record) {
  return ct_formatField(kWhole<kRdaXopenExcpInfo>, record, kRdaXopenSrc);
}
uint32_t aRDAXOPENListOfExcp(RDAList* record) { return ct_parseType(kRdaXopenListOfExcp, record, kRdaXopenSrc); }
int64_t fRDAXOPENListOfExcp(RDAList* record) { return ct_formatType(kRdaXopenListOfExcp, record, kRdaXopenSrc); }
