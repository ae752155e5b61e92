// RDA messages of every service in both families, and the SQL values, type
// descriptors, statements, result rows and diagnostics inside them. Octets
// worked out by hand from X.690 and the ASN.1 of the messages.
#include <functional>
#include <string>
#include <vector>

#include "asn1/codec_fixture.h"
#include "src/asn1/rda_idu.h"

namespace {

// Binds a family's name, used only in failure messages, to that family's message parser and
// formatter. The fixture's decode and encode dispatch through it, so one table of cases can run
// against both families.
struct Family {
  const char* name;
  // Called by decode with nullptr; it returns the decoded message record, which roundTripAll reads
  // as starting with the member's tag.
  void* (*parse)(void*);
  // Its return value is handed to formatted, which yields the written octets.
  int64_t (*format)(void*);
};
// The ISO family reads with aRDAIdu and writes with fRDAIdu.
const Family kIso{"ISO", aRDAIdu, fRDAIdu};
// The X/Open family reads with aRDAXOPENIdu and writes with fRDAXOPENIdu.
const Family kXopen{"X/Open", aRDAXOPENIdu, fRDAXOPENIdu};

// Context [n] around contents; universal SEQUENCE; text octets.
Bytes cx(uint8_t n, const Bytes& contents) { return tlv(static_cast<uint8_t>(0xA0 | n), contents); }
// Under X.690, 0x80|n is a primitive context tag and 0xA0|n a constructed one. For example, px(8,
// …) starts with 0x88 and cx(30, …) with 0xBE. Tag numbers above 30 need the high-tag form, so
// [32] is written out by hand as BF 20.
Bytes px(uint8_t n, const Bytes& contents) { return tlv(static_cast<uint8_t>(0x80 | n), contents); }
// 0x30 is the universal constructed SEQUENCE tag.
Bytes seq(const Bytes& contents) { return tlv(0x30, contents); }
// Builds a universal INTEGER with one content octet. Every call here passes a value from 1 to 7,
// which stays positive under two's complement.
Bytes opId(uint8_t v) { return hex("02 01") + Bytes{v}; }

// Holds the read and write helpers shared by every test, and resets process-wide parser settings
// after each one.
class RdaMembers : public CodecTest {
 protected:
  // Several tests switch on extensibility or set a row bound on the list. They reset these
  // themselves, but an assertion that returns early would skip that reset. Clearing both here
  // keeps a failed test from changing how the next test parses. aafreeall then releases everything
  // on the list that aagetlist returns.
  void TearDown() override {
    aaextensibility = 0;
    ct_setListBound(0);
    aafreeall(aagetlist());
    CodecTest::TearDown();
  }

  // Wraps the octets in a one-buffer chain and runs the family's parser inside a parse pass, whose
  // result code goes to *err. Inside the same pass it checks that ber_peektype finds nothing after
  // the member, so trailing octets show up as a failure even when the parse itself succeeds. The
  // record pointer is returned whatever the code is.
  static void* decode(const Family& f, const Bytes& bytes, int32_t* err) {
    SessionBuffer* chain = chainOf({bytes});
    void* out = nullptr;
    *err = parse(chain, [&] {
      out = f.parse(nullptr);
      EXPECT_EQ(ber_peektype(), 0) << "input left over";
    });
    freeChain(chain);
    return out;
  }
  // Used where only the refusal code matters; the record, if any, is dropped.
  static int32_t decodeError(const Family& f, const Bytes& bytes) {
    int32_t err = 0;
    decode(f, bytes, &err);
    return err;
  }
  // Returns exactly the octets the family's formatter writes, so it can be compared byte for byte
  // with the hand-built wire.
  static Bytes encode(const Family& f, void* idu) {
    return formatted([&] { return f.format(idu); });
  }
  // Runs `body` in a parse pass over `bytes`, nothing opened; the code.
  static int32_t run(const Bytes& bytes, const std::function<void()>& body) {
    // Builds and frees the chain the same way as decode, but with no check for octets left over.
    // That lets body read just one element, such as a value or a descriptor, out of the buffer.
    SessionBuffer* chain = chainOf({bytes});
    const int32_t err = parse(chain, body);
    freeChain(chain);
    return err;
  }
  // Decodes, checks the code and that it re-encodes to `expected`.
  template <class Idu>
  Idu* roundTrip(const Family& f, const Bytes& wire, const Bytes& expected) {
    // -1 is a sentinel that decode always overwrites with the parse code.
    int32_t err = -1;
    auto* idu = static_cast<Idu*>(decode(f, wire, &err));
    EXPECT_EQ(err, 0) << f.name;
    // Formatting a null record is never attempted.
    if (idu == nullptr) return nullptr;
    EXPECT_EQ(encode(f, idu), expected) << f.name;
    return idu;
  }
};

// ---------------------------------------------------------------------------
// Pieces of the messages below.

const Bytes kApTitle = cx(0, hex("06 02 2A 03"));  // [0] around OBJECT IDENTIFIER 1.2.3
// Together with kApTitle it forms the first two elements of the client invocation that Initialize
// RI and Status RI both embed.
const Bytes kAeQual = cx(1, hex("02 01 07"));      // [1] around INTEGER 7
// kApTitle and kAeQual are followed by two primitive one-octet elements, [2] 1 and [3] 2.
const Bytes kClientInvoc = kApTitle + kAeQual + hex("82 01 01 83 01 02");
const Bytes kSuffix = cx(1, hex("80 01 01"));  // [1] around DlgIDSuffix [0] '01'H
const Bytes kAuth = cx(2, hex("80 01 6B"));    // [2] around AuthData [0] "k"
// A descriptor: nullable FALSE, name "c", INTEGER (10, 0).
const Bytes kIntDescr = seq(hex("80 01 00 81 01 63") + cx(8, hex("02 01 0A 0A 01 00")));
// CHARACTER (charSet 1.2.3, length 20, FALSE), nullable TRUE.
const Bytes kCharDescr = seq(hex("80 01 FF") + cx(5, hex("06 02 2A 03 02 01 14 01 01 00")));
// Three primitive elements [0], [1] and [2]. It is reused as the exception of rows and of
// DefineDBL results in both families.
const Bytes kExcp = hex("80 05 34 32 30 30 30 81 01 01 82 03 62 61 64");  // "42000", 1, "bad"
// Nested by hand: a SEQUENCE of 12 octets, holding [0] of 10, holding a SEQUENCE of 8, holding [3]
// of 6, holding a SET (0x31) of 4, around an OCTET STRING of 2 octets.
const Bytes kAeId = hex("30 0C A0 0A 30 08 A3 06 31 04 04 02 01 02");

// tag is compared with the first uint32_t of the decoded record, so a case also proves which
// member the parser picked.
struct Case {
  const char* what;
  Bytes wire;
  uint32_t tag;
};

// Members whose wire form is the same in both families.
std::vector<Case> commonMembers() {
  // Tag 0xE0 is a private-class constructed tag with number 0 under X.690. It wraps the client
  // invocation; the rest are the Initialize request's own elements.
  const Bytes initReq = tlv(0xE0, kClientInvoc) + cx(0, hex("80 02 AB CD")) + hex("81 03 75 73 72") +
                        cx(2, hex("81 02 01 02")) + hex("83 01 FF 84 02 01 FE") + cx(30, hex("80 02 2A 03 81 01 55"));
  // A result with a control [0] and its nested [1], then a functional-unit BIT STRING [1] and a
  // [30] extension.
  const Bytes initResult = cx(0, hex("80 01 00") + cx(1, hex("80 01 70"))) + hex("81 02 01 80") + cx(30, hex("80 01 11"));
  // Three status entries whose alternatives are [1], [6] and [5].
  // StatusAndHandleListsComeOutInListOrder reads the same entries back in this order.
  const Bytes statusResult =
      cx(0, seq(hex("80 01 04 81 00")) + seq(hex("80 01 05 86 02 61 62")) + seq(hex("80 01 06 85 00")));
  // Besides the handle and the other primitive fields, it carries a constructed [3] and a [30] of
  // two primitive elements.
  const Bytes openReq = hex("80 01 01 81 01 02 82 02 64 62") + cx(3, hex("80 01 70")) + hex("84 01 01") +
                        cx(30, hex("80 02 2A 03 81 02 2A 04"));
  // Every case here must also re-encode to the very same octets in both families. The lengths in
  // the hand-written members were counted by hand; for example, A3 05 holds 02 01 05 (3 octets)
  // plus 80 00 (2). In the last case, FF 63 is a private constructed tag in high-tag form, and its
  // length 0x15 = 21 is the 16 octets of cx(0, kAeId) plus the 5 of A1 03 80 01 FF.
  return {
      {"Initialize RI", cx(0, opId(1) + cx(0, initReq)), RDA_INIT_RI},
      {"Initialize RI, only what is mandatory", cx(0, opId(1) + cx(0, cx(0, hex("80 00")) + hex("81 00 83 01 00 84 02 01 00"))),
       RDA_INIT_RI},
      {"Initialize RC result", cx(1, opId(1) + cx(0, initResult)), RDA_INIT_RC},
      {"Initialize RC error", cx(1, opId(1) + cx(1, hex("70 03 80 01 02"))), RDA_INIT_RC},
      {"Terminate RI", hex("A3 05 02 01 05 80 00"), RDA_TERM_RI},
      {"Terminate RC", hex("A4 05 02 01 05 80 00"), RDA_TERM_RC},
      {"BeginTransaction RI", hex("A5 05 02 01 05 80 00"), RDA_BGNTRANS_RI},
      {"BeginTransaction RC", hex("A6 07 02 01 05 A0 02 4F 00"), RDA_BGNTRANS_RC},
      {"Commit RI", hex("A7 05 02 01 05 80 00"), RDA_COMMIT_RI},
      {"Commit RC", hex("A8 08 02 01 05 A0 03 80 01 07"), RDA_COMMIT_RC},
      {"Rollback RI", hex("A9 05 02 01 05 80 00"), RDA_ROLLBACK_RI},
      {"Rollback RC", hex("AA 07 02 01 05 A1 02 4F 00"), RDA_ROLLBACK_RC},
      {"Cancel RI", cx(11, opId(3) + cx(0, cx(0, kSuffix + kAuth) + cx(1, hex("02 01 01 02 01 02")))), RDA_CANCEL_RI},
      {"Cancel RC", hex("AC 05 02 01 03 80 00"), RDA_CANCEL_RC},
      {"Cancel RC error", hex("AC 07 02 01 03 A1 02 43 00"), RDA_CANCEL_RC},
      {"Status RI", cx(13, opId(3) + cx(0, cx(0, cx(0, kClientInvoc) + kSuffix + kAuth))), RDA_STATUS_RI},
      {"Status RC", cx(14, opId(3) + cx(0, statusResult)), RDA_STATUS_RC},
      {"Open RI", cx(15, opId(2) + cx(0, openReq)), RDA_OPEN_RI},
      {"Open RC", cx(16, opId(2) + cx(0, cx(30, hex("80 02 2A 03 81 01 FF 82 02 2A 04")))), RDA_OPEN_RC},
      {"Open RC, data resource already open", cx(16, opId(2) + cx(1, hex("65 03 80 01 09"))), RDA_OPEN_RC},
      {"Open RC, diagnostic", cx(16, opId(2) + cx(1, hex("69 06 80 01 02 81 01 78"))), RDA_OPEN_RC},
      {"Close RI", cx(17, opId(4) + cx(0, cx(0, hex("02 01 01 02 01 02")))), RDA_CLOSE_RI},
      {"Close RC", cx(18, opId(4) + cx(0, cx(0, seq(hex("80 01 01 81 00"))))), RDA_CLOSE_RC},
      {"Close RC, no exceptions", cx(18, opId(4) + hex("A0 00")), RDA_CLOSE_RC},
      {"ExecuteDBL RC error", cx(20, opId(6) + cx(1, hex("41 00"))), RDA_EXECDBL_RC},
      {"DefineDBL RC error", cx(22, opId(6) + cx(1, hex("72 03 80 01 00"))), RDA_DEFINEDBL_RC},
      {"InvokeDBL RC error", cx(24, opId(6) + cx(1, hex("42 00"))), RDA_INVOKEDBL_RC},
      {"DropDBL RI", cx(25, opId(7) + cx(0, cx(0, hex("02 01 04")))), RDA_DROPDBL_RI},
      {"DropDBL RC", cx(26, opId(7) + cx(0, cx(0, seq(hex("80 01 04 81 00"))))), RDA_DROPDBL_RC},
      {"DropDBL RC error", cx(26, opId(7) + cx(1, hex("53 00"))), RDA_DROPDBL_RC},
      {"stack activation", hex("FF 63 15") + cx(0, kAeId) + hex("A1 03 80 01 FF"), RDA_ACTIVATE_REQ},
  };
}

// Rows of the ExecuteDBL response: ISO rows always carry [0].
std::vector<Case> isoMembers() {
  // In ISO the argument row puts a value [3] and then a value [8] followed by the [30] indicator.
  // The X/Open reader refuses a value followed by [30], which
  // FamilyDifferencesAreRefusedByTheOtherFamily depends on.
  const Bytes args = cx(4, hex("80 01 02") + cx(1, cx(1, seq(hex("83 01 07")) + seq(hex("80 01 78 9E 01 00")))));
  // Two rows, each the [1] alternative with one SEQUENCE of values.
  const Bytes multi = cx(5, cx(0, cx(1, seq(hex("83 01 01"))) + cx(1, seq(hex("83 01 02")))));
  // A list of two descriptors, one INTEGER and one CHARACTER, wrapped in [0].
  const Bytes specs = cx(0, kIntDescr + kCharDescr);
  // One ISO row: an exception [0], then [1] holding [1] around three values, the last being the
  // [30] indicator alone.
  const Bytes row = seq(cx(0, kExcp) + cx(1, cx(1, seq(hex("83 01 01")) + seq(hex("85 00")) + seq(hex("9E 01 FF")))));
  // An empty constructed exception A0 00 still counts as the [0] that ISO rows require.
  const Bytes emptyExcpRow = seq(hex("A0 00") + cx(1, cx(1, seq(hex("81 02 12 3C")))));
  // Order matters: FamilyDifferencesAreRefusedByTheOtherFamily feeds isoMembers()[0] to the X/Open
  // reader by index.
  return {
      {"ExecuteDBL RI, single row", cx(19, opId(6) + cx(0, hex("80 01 01") + cx(1, hex("80 02 73 31")) + cx(2, specs) +
                                                           cx(3, cx(0, kIntDescr)) + args)),
       RDA_EXECDBL_RI},
      {"ExecuteDBL RI, multi row", cx(19, opId(6) + cx(0, cx(1, hex("80 01 73 81 02 2A 03")) + multi)), RDA_EXECDBL_RI},
      {"ExecuteDBL RC", cx(20, opId(6) + cx(0, cx(1, cx(0, kIntDescr)) + cx(2, row + emptyExcpRow))), RDA_EXECDBL_RC},
      {"DefineDBL RI", cx(21, opId(6) + cx(0, hex("80 01 01 81 01 02") + cx(2, hex("80 01 73")) + cx(3, specs) +
                                                cx(4, cx(0, kCharDescr)))),
       RDA_DEFINEDBL_RI},
      {"DefineDBL RC", cx(22, opId(6) + cx(0, cx(0, cx(0, kIntDescr)) + cx(1, kExcp))), RDA_DEFINEDBL_RC},
      {"InvokeDBL RI", cx(23, opId(6) + cx(0, hex("80 01 09") + cx(1, hex("80 01 02")))), RDA_INVOKEDBL_RI},
      {"InvokeDBL RI, multi row", cx(23, opId(6) + cx(0, hex("80 01 09") + cx(2, cx(0, cx(1, seq(hex("84 01 05"))))))),
       RDA_INVOKEDBL_RI},
      {"InvokeDBL RC", cx(24, opId(6) + cx(0, cx(0, cx(0, kIntDescr)) + cx(2, emptyExcpRow))), RDA_INVOKEDBL_RC},
  };
}

// Order matters: other tests pick cases by index, [0], [1] and [2] being the three ExecuteDBL
// members and [7] Commit RC. Inserting or reordering entries changes what those tests check.
std::vector<Case> xopenMembers() {
  // Values of every X/Open alternative.
  const Bytes values = seq(hex("80 01 78")) + seq(hex("81 02 12 3C")) + seq(hex("82 01 05")) + seq(hex("83 01 07")) +
                       seq(hex("84 01 FF")) + seq(hex("85 00")) + seq(hex("86 00")) + seq(hex("87 00")) +
                       seq(px(8, text("2026-12-10 15:14:54"))) + seq(px(9, text("abc"))) + seq(hex("8A 01 01")) +
                       seq(hex("8B 03 00 80 01")) + seq(hex("8C 02 04 F0")) + seq(hex("8D 00")) + seq(hex("8E 01 02")) +
                       seq(hex("9B 01 FF")) + seq(hex("9E 01 FF")) + seq(hex(""));
  // The argument row holds every X/Open value alternative, the closing empty SEQUENCE included.
  // ValuePresenceFollowsTheFamily shows that an empty SEQUENCE reads as a value with mask 0 in
  // both families.
  const Bytes args = cx(4, hex("80 01 01") + cx(1, cx(1, values)));
  // Descriptors of the X/Open alternatives, with the X/Open elements.
  const Bytes descrs =
      seq(hex("80 01 FF 81 01 61 82 01 FF 83 01 03 84 01 62") + cx(13, hex("0A 01 03 02 01 06"))) +
      seq(hex("80 01 FF") + cx(13, hex("0A 01 01"))) + seq(hex("80 01 FF") + cx(14, hex("0A 01 02 02 01 02 02 01 03"))) +
      seq(hex("80 01 FF") + cx(14, hex("0A 01 02 02 01 02"))) + seq(hex("80 01 FF") + cx(15, hex("06 02 2A 03 02 01 50"))) +
      seq(hex("80 01 FF") + cx(15, hex("02 01 50"))) + seq(hex("80 01 FF") + cx(16, hex("02 01 08"))) +
      seq(hex("80 01 FF") + cx(17, hex("02 01 10"))) + seq(hex("80 01 FF") + cx(18, hex("02 01 04"))) +
      seq(hex("80 01 FF") + cx(19, hex("02 01 14 01 01 FF"))) + seq(hex("80 01 FF") + cx(20, hex("02 01 14"))) +
      seq(hex("80 01 FF BF 20 02 05 00")) + kIntDescr + kCharDescr;
  // Exception with the diagnostics area: [3] SQLDiag { [0] 2, [1] "t", [2] "u", [3] two ExcpInfo }.
  const Bytes info1 = seq(hex("80 05 34 32 30 30 30 81 03 49 53 4F 82 03 49 53 4F 83 01 6D 84 01 61 8C 01 69"));
  // The three mandatory texts [0], [1] and [2], each empty.
  // ExceptionInfoNeedsItsThreeMandatoryTexts shows that leaving one of them out is refused.
  const Bytes info2 = seq(hex("80 00 81 00 82 00"));
  // The exception of kExcp followed by a diagnostics area [3] that holds a count, two texts and a
  // [3] list of two records.
  const Bytes diagExcp = kExcp + cx(3, hex("80 01 02 81 01 74 82 01 75") + cx(3, info1 + info2));
  // Three rows, each legal only in X/Open: values with no exception [0], an exception with no
  // values, and an empty exception with a [9] value.
  const Bytes rows = seq(cx(1, cx(1, seq(hex("83 01 01")) + seq(hex("9E 01 FF"))))) + seq(cx(0, diagExcp)) +
                     seq(hex("A0 00") + cx(1, cx(1, seq(hex("89 00")))));
  // The [6] flag after the argument row (86 01 FF or 86 01 00) and the [1] of the Commit result
  // are X/Open elements. The ISO reader refuses both with AAE_REQEOC.
  return {
      {"ExecuteDBL RI, single row", cx(19, opId(6) + cx(0, hex("80 01 01") + cx(1, hex("80 02 73 31")) +
                                                           cx(2, cx(0, descrs)) + args + hex("86 01 FF"))),
       RDA_EXECDBL_RI},
      {"ExecuteDBL RI, multi row",
       cx(19, opId(6) + cx(0, cx(1, hex("80 01 73")) + cx(5, cx(0, cx(1, seq(hex("83 01 01"))))) + hex("86 01 00"))),
       RDA_EXECDBL_RI},
      {"ExecuteDBL RC", cx(20, opId(6) + cx(0, cx(1, cx(0, descrs)) + cx(2, rows))), RDA_EXECDBL_RC},
      {"DefineDBL RI", cx(21, opId(6) + cx(0, hex("80 01 01") + cx(2, hex("80 01 73")) + cx(4, cx(0, kCharDescr)))),
       RDA_DEFINEDBL_RI},
      {"DefineDBL RC", cx(22, opId(6) + cx(0, cx(1, diagExcp))), RDA_DEFINEDBL_RC},
      {"InvokeDBL RI", cx(23, opId(6) + cx(0, hex("80 01 09") + cx(1, hex("80 01 02")) + hex("86 01 00"))),
       RDA_INVOKEDBL_RI},
      {"InvokeDBL RC", cx(24, opId(6) + cx(0, cx(0, cx(0, kIntDescr)) + cx(2, rows))), RDA_INVOKEDBL_RC},
      {"Commit RC with message text", hex("A8 0B 02 01 05 A0 06 80 01 00 81 01 78"), RDA_COMMIT_RC},
  };
}

// Runs each case through decode, a tag check and encode, and reports every failure with the family
// and case name. t is unused; decode and encode arrive as the fixture's static helpers.
void roundTripAll(RdaMembers* t, const Family& f, const std::vector<Case>& cases,
                  const std::function<void*(const Family&, const Bytes&, int32_t*)>& decode,
                  const std::function<Bytes(const Family&, void*)>& encode) {
  (void)t;
  for (const Case& c : cases) {
    // A sentinel, overwritten by decode.
    int32_t err = -1;
    void* idu = decode(f, c.wire, &err);
    EXPECT_EQ(err, 0) << f.name << ": " << c.what;
    // A case that decoded nothing is reported and skipped, so the tag read and the encode never
    // touch a null record.
    if (idu == nullptr) {
      ADD_FAILURE() << f.name << ": " << c.what << " not decoded";
      continue;
    }
    // This relies on the member's tag being the first 32-bit field of the record, as RDAIdu::tag
    // is set directly in FunctionalUnitsAreWrittenAsSevenBits.
    EXPECT_EQ(*static_cast<uint32_t*>(idu), c.tag) << f.name << ": " << c.what;
    // Requires the written octets to match the input exactly, so any lost element, default written
    // back or change of form fails the case.
    EXPECT_EQ(encode(f, idu), c.wire) << f.name << ": " << c.what;
  }
}

// ---------------------------------------------------------------------------
// Every member of each family

TEST_F(RdaMembers, EveryIsoMemberDecodesAndEncodesToTheSameOctets) {
  // The members shared by both families come first, then the ISO-only forms of the ExecuteDBL,
  // DefineDBL and InvokeDBL members.
  std::vector<Case> cases = commonMembers();
  for (const Case& c : isoMembers()) cases.push_back(c);
  roundTripAll(this, kIso, cases, decode, encode);
}

// The same shared members, then the X/Open forms of the same services plus Commit RC with its
// message text.
TEST_F(RdaMembers, EveryXOpenMemberDecodesAndEncodesToTheSameOctets) {
  std::vector<Case> cases = commonMembers();
  for (const Case& c : xopenMembers()) cases.push_back(c);
  roundTripAll(this, kXopen, cases, decode, encode);
}

// A SEQUENCE-typed element with nothing in it is written constructed, A0 00;
// the empty result alternatives (Terminate, Cancel, Rollback) stay 80 00.
// Either form is read.
TEST_F(RdaMembers, EmptySequencesAreWrittenConstructedAndReadInEitherForm) {
  // writtenConstructed records which of the two forms the formatter must produce, whichever form
  // was read.
  const struct {
    const char* what;
    Bytes primitive;
    Bytes constructed;
    bool writtenConstructed;
  } cases[] = {
      {"Close RC, no exceptions", hex("B2 05 02 01 04 80 00"), hex("B2 05 02 01 04 A0 00"), true},
      {"Cancel RI, empty request", hex("AB 05 02 01 03 80 00"), hex("AB 05 02 01 03 A0 00"), true},
      {"Status RC, empty result", hex("AE 05 02 01 03 80 00"), hex("AE 05 02 01 03 A0 00"), true},
      {"Open RC, empty result", hex("B0 05 02 01 02 80 00"), hex("B0 05 02 01 02 A0 00"), true},
      {"row with an empty exception",
       hex("B4 14 02 01 06 A0 0F A2 0D 30 0B 80 00 A1 07 A1 05 30 03 83 01 07"),
       hex("B4 14 02 01 06 A0 0F A2 0D 30 0B A0 00 A1 07 A1 05 30 03 83 01 07"), true},
      {"Terminate RC", hex("A4 05 02 01 05 80 00"), hex("A4 05 02 01 05 A0 00"), false},
      {"Cancel RC", hex("AC 05 02 01 03 80 00"), hex("AC 05 02 01 03 A0 00"), false},
      {"Rollback RC", hex("AA 05 02 01 05 80 00"), hex("AA 05 02 01 05 A0 00"), false},
  };
  // Every case runs in both families, since these members have the same wire form in each.
  for (const Family* f : {&kIso, &kXopen}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f->name) + ": " + c.what);
      const Bytes& written = c.writtenConstructed ? c.constructed : c.primitive;
      // Both input forms must decode, and both must re-encode to the same single written form.
      for (const Bytes* wire : {&c.primitive, &c.constructed}) {
        int32_t err = -1;
        void* idu = decode(*f, *wire, &err);
        ASSERT_EQ(err, 0);
        ASSERT_NE(idu, nullptr);
        EXPECT_EQ(encode(*f, idu), written);
      }
    }
  }
}

// Picks cases by index from the two tables: iso[0] and xo[0] are ExecuteDBL RI single row, xo[1]
// is ExecuteDBL RI multi row, xo[2] is ExecuteDBL RC and xo[7] is Commit RC with message text.
// Reordering either table changes what these lines test.
TEST_F(RdaMembers, FamilyDifferencesAreRefusedByTheOtherFamily) {
  const std::vector<Case> iso = isoMembers();
  const std::vector<Case> xo = xopenMembers();
  // ISO rows with a value and [30] and X/Open rows with the X/Open elements.
  EXPECT_EQ(decodeError(kXopen, iso[0].wire), AAE_REQEOC) << "X/Open value followed by [30]";
  // In xo[0], the first descriptor carries an X/Open [2] element, which the ISO descriptor reader
  // does not accept as a type alternative.
  EXPECT_EQ(decodeError(kIso, xo[0].wire), AAE_NOTINCHOICE) << "ISO descriptor [2]: not a type";
  // The [6] flag after the multi-row arguments is an element ISO does not expect before the end of
  // the request.
  EXPECT_EQ(decodeError(kIso, xo[1].wire), AAE_REQEOC) << "ISO request with [6]";
  EXPECT_EQ(decodeError(kIso, xo[2].wire), AAE_NOTINCHOICE) << "ISO descriptor [13]";
  EXPECT_EQ(decodeError(kIso, xo[7].wire), AAE_REQEOC) << "ISO Commit result with [1]";
}

// Runs ct_valid over each top-level type table, and over the tables of arguments, exception info,
// descriptors and values in both families.
TEST_F(RdaMembers, DescriptorsOfEveryMemberAreWellMade) {
  for (const CtType* t : {&kRdaIdu, &kRdaXopenIdu, &kRdaDBLArgs, &kRdaXopenDBLArgs, &kRdaXopenExcpInfo,
                          &kRdaSQLDataTypeDescr, &kRdaXopenSQLDataTypeDescr, &kRdaSQLVal, &kRdaXopenSQLVal})
    EXPECT_TRUE(ct_valid(*t));
}

// ---------------------------------------------------------------------------
// Services

TEST_F(RdaMembers, MalformedMembersAreRefusedWithTheirCodes) {
  struct Err {
    const char* what;
    Bytes wire;
    int32_t err;
  };
  // Each case has one thing wrong, and the expected code shows which check caught it. A missing
  // mandatory element gives AAE_MSGPARAM, an empty list that needs at least one element gives
  // AAE_OVFLO, an unknown tag gives AAE_NOTINCHOICE, an element where the end was due gives
  // AAE_REQEOC, and a primitive form where contents are nested gives AAE_NOTCONS.
  const Err cases[] = {
      {"Terminate RI whose [0] has contents", hex("A3 06 02 01 05 80 01 00"), AAE_REQEOC},
      {"BeginTransaction RC without [0]", hex("A6 03 02 01 05"), AAE_MSGPARAM},
      {"RC whose second element is [2]", cx(16, opId(1) + hex("82 00")), AAE_NOTINCHOICE},
      {"Initialize RI without identityOfUser", cx(0, opId(1) + cx(0, cx(0, hex("80 00")) + hex("84 02 01 00"))),
       AAE_MSGPARAM},
      {"Initialize RI without functional units", cx(0, opId(1) + cx(0, cx(0, hex("80 00")) + hex("81 00"))),
       AAE_MSGPARAM},
      {"Initialize RI without dlgIDSuffix", cx(0, opId(1) + cx(0, hex("81 00 84 02 01 00"))), AAE_MSGPARAM},
      {"Open RI without its handle", cx(15, opId(1) + cx(0, hex("81 01 02"))), AAE_MSGPARAM},
      {"Status RI with an empty list of operations", cx(13, opId(1) + cx(0, hex("A1 00"))), AAE_OVFLO},
      {"status outside [1]..[6]", cx(14, opId(1) + cx(0, cx(0, seq(hex("80 01 04 87 00"))))), AAE_NOTINCHOICE},
      {"Close exception other than [1]", cx(18, opId(1) + cx(0, cx(0, seq(hex("80 01 04 82 00"))))), AAE_MSGPARAM},
      {"ExecuteDBL RI without its statement", cx(19, opId(1) + cx(0, hex("80 01 01"))), AAE_MSGPARAM},
      {"DefineDBL RI without its command handle", cx(21, opId(1) + cx(0, cx(2, hex("80 01 73")))), AAE_MSGPARAM},
      {"InvokeDBL RI without its command handle", cx(23, opId(1) + cx(0, cx(1, hex("80 01 02")))), AAE_MSGPARAM},
      {"empty SQLDBLArgSpec list", cx(19, opId(1) + cx(0, cx(1, hex("80 01 73")) + cx(2, hex("A0 00")))), AAE_OVFLO},
      {"result row that is no SEQUENCE", cx(20, opId(1) + cx(0, cx(2, hex("A1 00")))), AAE_MSGPARAM},
      // Elements that hold elements, in primitive form with contents.
      {"member in primitive form", tlv(0x94, opId(6) + hex("A0 00")), AAE_NOTCONS},
      {"ExecuteDBL result in primitive form", cx(20, opId(6) + px(0, cx(2, seq(cx(0, kExcp))))), AAE_NOTCONS},
      {"result rows in primitive form", cx(20, opId(6) + cx(0, px(2, seq(cx(0, kExcp))))), AAE_NOTCONS},
      {"error wrapper in primitive form", cx(20, opId(6) + px(1, hex("41 00"))), AAE_NOTCONS},
  };
  // These members are shared, so both families must refuse each case with the same code.
  for (const Family* f : {&kIso, &kXopen})
    for (const Err& c : cases) EXPECT_EQ(decodeError(*f, c.wire), c.err) << f->name << ": " << c.what;
}

// The result's [0] control is optional. Without it, the mask stays 0 and nothing is written back.
// Sent empty and primitive (80 00), it counts as present, with its flag defaulted to TRUE, and it
// is written back constructed with the flag spelled out: A0 03 80 01 FF.
TEST_F(RdaMembers, InitializeResultControlDefaultsItsFlagOnlyWhenPresent) {
  const Bytes without = cx(1, opId(1) + cx(0, hex("81 02 01 00")));
  const Bytes empty = cx(1, opId(1) + cx(0, hex("80 00 81 02 01 00")));
  for (const Family* f : {&kIso, &kXopen}) {
    // Here expected equals wire, since nothing is defaulted.
    auto* a = roundTrip<RDAIdu>(*f, without, without);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->init_RC.result.mask, 0u);
    auto* b = roundTrip<RDAIdu>(*f, empty, cx(1, opId(1) + cx(0, hex("A0 03 80 01 FF 81 02 01 00"))));
    ASSERT_NE(b, nullptr);
    // Bit 0 of result.mask marks the control; bit 0 of control.mask marks its flag, set by the
    // default.
    EXPECT_EQ(b->init_RC.result.mask, 1u);
    EXPECT_EQ(b->init_RC.result.control.mask, 1u);
    EXPECT_NE(b->init_RC.result.control.flag, 0u);
  }
}

// Builds the record by hand to check the formatter alone. The expected octets are A1 of length 9:
// opId (02 01 01) plus the [0] result of 4 octets, 81 02 01 FE. Under X.690 the first BIT STRING
// octet, 01, is the number of unused bits, so only seven of the 32 set bits reach the wire.
TEST_F(RdaMembers, FunctionalUnitsAreWrittenAsSevenBits) {
  RDAIdu idu{};
  idu.tag = RDA_INIT_RC;
  idu.init_RC.opId = 1;
  idu.init_RC.outcome = RDA_OUTCOME_RESULT;
  idu.init_RC.result.functionalUnits = 0xFFFFFFFFu;  // the unused eighth bit goes out as 0
  EXPECT_EQ(encode(kIso, &idu), hex("A1 09 02 01 01 A0 04 81 02 01 FE"));
}

// A request with its mandatory handle alone must round-trip with no optional bit in its mask.
TEST_F(RdaMembers, OpenRequestWithOnlyItsHandleKeepsAnEmptyMask) {
  const Bytes wire = cx(15, opId(2) + cx(0, hex("80 01 01")));
  for (const Family* f : {&kIso, &kXopen}) {
    auto* idu = roundTrip<RDAIdu>(*f, wire, wire);
    ASSERT_NE(idu, nullptr);
    EXPECT_EQ(idu->open_RI.req.mask, 0u);
    EXPECT_EQ(idu->open_RI.req.handle, 1);
  }
}

// The ISO reader refuses the [6] flag. The X/Open reader accepts a request without it, but records
// the flag as present and FALSE, so it writes 86 01 00 back. That is why the X/Open expected
// octets are longer than the input.
TEST_F(RdaMembers, ExecuteDBLFlagIsXOpenOnlyAndAlwaysWrittenThere) {
  const Bytes bare = cx(19, opId(6) + cx(0, cx(1, hex("80 01 73"))));
  const Bytes flagged = cx(19, opId(6) + cx(0, cx(1, hex("80 01 73")) + hex("86 01 FF")));
  EXPECT_EQ(decodeError(kIso, flagged), AAE_REQEOC);
  auto* iso = roundTrip<RDAIdu>(kIso, bare, bare);
  ASSERT_NE(iso, nullptr);
  EXPECT_EQ(iso->execDBL_RI.req.mask, 0u);

  auto* xo = roundTrip<RDAXOPENIdu>(kXopen, bare, cx(19, opId(6) + cx(0, cx(1, hex("80 01 73")) + hex("86 01 00"))));
  ASSERT_NE(xo, nullptr);
  // Bit 5 of the X/Open request mask marks the flag, set even though the wire had no [6].
  EXPECT_EQ(xo->execDBL_RI.req.mask, 1u << 5);
  EXPECT_EQ(xo->execDBL_RI.req.flag, 0u);
  auto* xf = roundTrip<RDAXOPENIdu>(kXopen, flagged, flagged);
  ASSERT_NE(xf, nullptr);
  EXPECT_NE(xf->execDBL_RI.req.flag, 0u);
  // The statement in flagged is [1] around a one-octet [0], which gives a text length of 1.
  EXPECT_EQ(xf->execDBL_RI.req.stmt.text.length, 1u);
}

// The three entries must come back as list nodes in wire order and be written back in that order.
// Each entry's code is 0x4000 plus the tag number of its alternative: [1] gives 0x4001 and [6]
// gives 0x4006.
TEST_F(RdaMembers, StatusAndHandleListsComeOutInListOrder) {
  const Bytes wire = cx(14, opId(3) + cx(0, cx(0, seq(hex("80 01 04 81 00")) + seq(hex("80 01 05 86 02 61 62")) +
                                                   seq(hex("80 01 06 85 00")))));
  auto* idu = roundTrip<RDAIdu>(kIso, wire, wire);
  ASSERT_NE(idu, nullptr);
  const RDAList& l = idu->status_RC.result.infos;
  ASSERT_EQ(l.count, 3u);
  // The list is circular, with the header's links as its sentinel; links.next is the first node.
  // The cast relies on links being where a node record starts.
  auto* first = reinterpret_cast<RDAStatusNode*>(l.links.next);
  auto* second = reinterpret_cast<RDAStatusNode*>(first->links.next);
  EXPECT_EQ(first->info.opId, 4);
  EXPECT_EQ(first->info.code, 0x4001u);
  EXPECT_EQ(second->info.code, 0x4006u);
  EXPECT_STREQ(second->info.text, "ab");
}

// ---------------------------------------------------------------------------
// SQL values

TEST_F(RdaMembers, IsoValueWithIndicatorKeepsBothInOrder) {
  // [3] 7 followed by the [30] indicator FF: ISO accepts a value and then the indicator, in that
  // order.
  RDASQLVal* v = nullptr;
  ASSERT_EQ(run(hex("30 06 83 01 07 9E 01 FF"), [&] { v = aRDASQLVal(); }), 0);
  ASSERT_NE(v, nullptr);
  // Bit 0 marks the value and bit 1 the indicator, so both present gives 3.
  EXPECT_EQ(v->mask, 3u);
  // The code is 0x4000 plus the alternative's tag number, here [3].
  EXPECT_EQ(v->value.code, 0x4003u);
  EXPECT_EQ(v->value.integer, 7);
  EXPECT_EQ(v->indicator, -1);
  EXPECT_EQ(formatted([&] { return fRDASQLVal(v); }), hex("30 06 83 01 07 9E 01 FF"));
}

// Each wire is read as an ISO value, as an X/Open value, as the one element of a list in each
// family, and as an X/Open row. xopenMask is checked only when the X/Open read succeeds.
TEST_F(RdaMembers, ValuePresenceFollowsTheFamily) {
  struct ValCase {
    const char* what;
    Bytes wire;
    int32_t isoErr;
    int32_t xopenErr;
    uint32_t xopenMask;
  };
  // The table shows the X/Open reader accepting [8] to [14] and [27], which ISO refuses. ISO holds
  // at most 8 octets in [1] and refuses the 43-octet [2]. X/Open accepts the 9-octet [1] and a
  // 43-octet [2], but not 44. Neither accepts [15] or [29], a value after [30], or [30] twice.
  const ValCase cases[] = {
      {"value then [30]", hex("30 06 83 01 07 9E 01 FF"), 0, AAE_REQEOC, 0},
      {"[30] alone", hex("30 03 9E 01 FF"), 0, 0, 2},
      {"[8] datetime", seq(px(8, text("2026-01-01"))), AAE_REQEOC, 0, 1},
      {"[27] boolean", hex("30 03 9B 01 FF"), AAE_REQEOC, 0, 1},
      {"empty", hex("30 00"), 0, 0, 0},
      {"[29]: no alternative", hex("30 02 9D 00"), AAE_REQEOC, AAE_REQEOC, 0},
      {"numeric of 8 octets", seq(px(1, pattern(8))), 0, 0, 1},
      {"numeric of 9 octets", seq(px(1, pattern(9))), AAE_OVFLO, 0, 1},
      {"decimal of 43 octets", seq(px(2, pattern(43))), AAE_OVFLO, 0, 1},
      {"decimal of 44 octets", seq(px(2, pattern(44))), AAE_OVFLO, AAE_OVFLO, 0},
      {"[0] octets", hex("30 04 80 02 61 62"), 0, 0, 1},
      {"[3] integer", hex("30 03 83 01 F9"), 0, 0, 1},
      {"[4] integer", hex("30 04 84 02 01 00"), 0, 0, 1},
      {"[5] real zero", hex("30 02 85 00"), 0, 0, 1},
      {"[7] real zero", hex("30 02 87 00"), 0, 0, 1},
      {"[9] short text", hex("30 04 89 02 6F 6B"), AAE_REQEOC, 0, 1},
      {"[10] octets", hex("30 03 8A 01 41"), AAE_REQEOC, 0, 1},
      {"[11] 16 bits", hex("30 05 8B 03 00 A5 5A"), AAE_REQEOC, 0, 1},
      {"[12] bit string", hex("30 04 8C 02 04 F0"), AAE_REQEOC, 0, 1},
      {"[13] octets", hex("30 03 8D 01 42"), AAE_REQEOC, 0, 1},
      {"[14] octets", hex("30 02 8E 00"), AAE_REQEOC, 0, 1},
      {"[15]: no alternative", hex("30 02 8F 00"), AAE_REQEOC, AAE_REQEOC, 0},
      {"[30] then a value", hex("30 06 9E 01 FF 83 01 07"), AAE_REQEOC, AAE_REQEOC, 0},
      {"[30] twice", hex("30 06 9E 01 FF 9E 01 00"), AAE_REQEOC, AAE_REQEOC, 0},
      {"constructed [3]", hex("30 05 A3 03 02 01 07"), AAE_NOTPRIM, AAE_NOTPRIM, 0},
  };
  // A value that decodes must also write back exactly as read, so every alternative in the table
  // is checked both ways.
  for (const ValCase& c : cases) {
    RDASQLVal* iv = nullptr;
    EXPECT_EQ(run(c.wire, [&] { iv = aRDASQLVal(); }), c.isoErr) << c.what;
    if (c.isoErr == 0 && iv != nullptr) {
      EXPECT_EQ(formatted([&] { return fRDASQLVal(iv); }), c.wire) << c.what;
    }
    RDAXOPENSQLVal* xv = nullptr;
    EXPECT_EQ(run(c.wire, [&] { xv = aRDAXOPENSQLVal(); }), c.xopenErr) << c.what;
    if (c.xopenErr == 0 && xv != nullptr) {
      EXPECT_EQ(xv->mask, c.xopenMask) << c.what;
      EXPECT_EQ(formatted([&] { return fRDAXOPENSQLVal(xv); }), c.wire) << c.what;
    }
    // The same value as the one element of a list of values (a row, the
    // parameters of a request), which is read by its own code: the same
    // answer, the same record.
    const Bytes listed = cx(1, c.wire);
    RDASQLValList il{};
    EXPECT_EQ(run(listed, [&] { aRDASQLValList(&il); }), c.isoErr) << c.what << " (ISO list)";
    // The node's mask is compared with the value read alone, so the two reading paths must record
    // the same presence bits.
    if (c.isoErr == 0 && iv != nullptr) {
      const auto* node = reinterpret_cast<RDAValNode*>(il.values.links.next);
      EXPECT_EQ(static_cast<RDASQLVal*>(node->val)->mask, iv->mask) << c.what;
      EXPECT_EQ(formatted([&] { return fRDASQLValList(&il); }), listed) << c.what << " (ISO list)";
    }
    RDASQLValList xl{};
    EXPECT_EQ(run(listed, [&] { aRDAXOPENSQLValList(&xl); }), c.xopenErr) << c.what << " (X/Open list)";
    if (c.xopenErr == 0) {
      const auto* node = reinterpret_cast<RDAValNode*>(xl.values.links.next);
      EXPECT_EQ(static_cast<RDAXOPENSQLVal*>(node->val)->mask, c.xopenMask) << c.what;
      EXPECT_EQ(formatted([&] { return fRDAXOPENSQLValList(&xl); }), listed) << c.what << " (X/Open list)";
    }
    // Rows of an X/Open result read their values by the same code.
    RDASQLValList rl{};
    // The X/Open row reader, driven through the type table with kRdaXopenSrc, must refuse exactly
    // what the value reader refuses.
    EXPECT_EQ(run(listed, [&] { ct_parseType(kRdaXopenRowValList, &rl, kRdaXopenSrc); }), c.xopenErr)
        << c.what << " (X/Open row)";
  }
}

// [8] is not an ISO alternative, so it ends the parse with AAE_REQEOC. A universal INTEGER where
// the SEQUENCE belongs is not an error for this reader, but leaves v null.
TEST_F(RdaMembers, IsoValueWithoutAnAlternativeLeavesTheCodeAlone) {
  RDASQLVal* v = nullptr;
  EXPECT_EQ(run(seq(hex("88 01 31")), [&] { v = aRDASQLVal(); }), AAE_REQEOC);
  EXPECT_EQ(run(hex("02 01 05"), [&] { v = aRDASQLVal(); }), 0);
  EXPECT_EQ(v, nullptr) << "no SEQUENCE: no value";
}

// A datetime holds at most 32 characters and a [9] text at most 16. Longer texts are refused with
// AAE_OVFLO, unless aaextensibility is 1, in which case they are cut to the limit and the parse
// succeeds.
TEST_F(RdaMembers, InlineTextsAreLimitedOrCutUnderExtensibility) {
  struct Limit {
    const char* what;
    Bytes wire;
    std::string cut;
  };
  const std::string s33(33, 'd');
  const std::string s17 = "abcdefghijklmnopq";
  const Limit cases[] = {
      {"datetime of 33 characters", seq(px(8, text(s33))), s33.substr(0, 32)},
      {"[9] of 17 characters", seq(px(9, text(s17))), s17.substr(0, 16)},
  };
  for (const Limit& c : cases) {
    RDAXOPENSQLVal* v = nullptr;
    EXPECT_EQ(run(c.wire, [&] { v = aRDAXOPENSQLVal(); }), AAE_OVFLO) << c.what;
    // Extensibility is switched off again before the assertions below. That way a failing ASSERT
    // cannot leave later reads lenient, though TearDown would reset it as well.
    aaextensibility = 1;
    EXPECT_EQ(run(c.wire, [&] { v = aRDAXOPENSQLVal(); }), 0) << c.what;
    aaextensibility = 0;
    ASSERT_NE(v, nullptr);
    // 33 characters come back as the first 32, and 17 as the first 16.
    EXPECT_EQ(std::string(v->value.dateTime), c.cut) << c.what;
  }
  // Exactly at the limits.
  const std::string s32(32, 'e');
  RDAXOPENSQLVal* v = nullptr;
  // Exactly 32 characters is no overflow, and it must be read and written back unchanged.
  EXPECT_EQ(run(seq(px(8, text(s32))), [&] { v = aRDAXOPENSQLVal(); }), 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v->value.dateTime), s32);
  EXPECT_EQ(formatted([&] { return fRDAXOPENSQLVal(v); }), seq(px(8, text(s32))));

  // ExcpInfo names and SQLDiag texts: 16 characters.
  RDAXOPENExcpInfo info{};
  // The three mandatory texts are empty, followed by a 17-character [12] name.
  const Bytes over = seq(hex("80 00 81 00 82 00") + px(12, text(s17)));
  EXPECT_EQ(run(over, [&] { aRDAXOPENExcpInfo(&info); }), AAE_OVFLO);
  aaextensibility = 1;
  EXPECT_EQ(run(over, [&] { aRDAXOPENExcpInfo(&info); }), 0);
  aaextensibility = 0;
  // Only the optional [12] is recorded in the mask; the mandatory [0] to [2] set no bit.
  EXPECT_EQ(info.mask, 1u << 12);
  // Names are stored by tag number minus 4, so [12] lands in names[8]. The cut leaves the first 16
  // characters.
  EXPECT_STREQ(info.names[8], "abcdefghijklmnop");
  RDAXOPENSQLDiag diag{};
  // A 17-character [1] text in the diagnostics area is refused the same way, here without
  // extensibility.
  EXPECT_EQ(readOne(cx(3, px(1, text(s17)) + hex("A3 02 30 00")), [&] { aRDAXOPENSQLDiag(&diag); }), AAE_OVFLO);
}

// ---------------------------------------------------------------------------
// Descriptors

TEST_F(RdaMembers, DescriptorWithoutNullableIsNullableAndWritesItBack) {
  // The type [8] appears without a nullable [0]. Both families read it as nullable TRUE with the
  // mask bit set, and write 80 01 FF in front when writing back.
  const Bytes wire = seq(hex("A8 06 02 01 0A 0A 01 00"));
  const Bytes back = seq(hex("80 01 FF A8 06 02 01 0A 0A 01 00"));
  RDASQLDataTypeDescr* d = nullptr;
  ASSERT_EQ(run(wire, [&] { d = aRDASQLDataTypeDescr(); }), 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mask, 1u);
  EXPECT_NE(d->nullable, 0u);
  // [8] gives code 0x4008, and its first INTEGER, 10, goes to number.first.
  EXPECT_EQ(d->type.code, 0x4008u);
  EXPECT_EQ(d->type.number.first, 10);
  EXPECT_EQ(formatted([&] { return fRDASQLDataTypeDescr(d); }), back);
  RDAXOPENSQLDataTypeDescr* x = nullptr;
  ASSERT_EQ(run(wire, [&] { x = aRDAXOPENSQLDataTypeDescr(); }), 0);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(formatted([&] { return fRDAXOPENSQLDataTypeDescr(x); }), back);
}

// Of [0] FALSE, [2] FALSE and [3] 0, only bits 0 and 2 are recorded. [2] is written back as TRUE,
// and [3] disappears from the written octets.
TEST_F(RdaMembers, XOpenDescriptorElementsFollowTheirOwnRules) {
  // [2] FALSE comes back TRUE; [3] 0 is not written again.
  RDAXOPENSQLDataTypeDescr* x = nullptr;
  ASSERT_EQ(run(seq(hex("80 01 00 82 01 00 83 01 00 A8 06 02 01 0A 0A 01 00")),
                [&] { x = aRDAXOPENSQLDataTypeDescr(); }),
            0);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->mask, (1u << 0) | (1u << 2));
  EXPECT_EQ(formatted([&] { return fRDAXOPENSQLDataTypeDescr(x); }),
            seq(hex("80 01 00 82 01 FF A8 06 02 01 0A 0A 01 00")));

  // [32] holds exactly one NULL, in the high-tag form.
  RDAXOPENSQLDataTypeDescr n{};
  n.mask = 0;
  n.type.code = 0x4020;
  EXPECT_EQ(formatted([&] { return fRDAXOPENSQLDataTypeDescr(&n); }), hex("30 05 BF 20 02 05 00"));
  // [32] must hold exactly one empty NULL. A NULL with contents is refused with AAE_REQEOC, and an
  // empty [32] with AAE_MSGPARAM.
  EXPECT_EQ(run(hex("30 06 BF 20 03 05 01 00"), [&] { x = aRDAXOPENSQLDataTypeDescr(); }), AAE_REQEOC);
  EXPECT_EQ(run(hex("30 03 BF 20 00"), [&] { x = aRDAXOPENSQLDataTypeDescr(); }), AAE_MSGPARAM);
}

// For each wire, the ISO and X/Open descriptor readers must refuse with the codes in the table, or
// accept. Only [13] is accepted by X/Open alone.
TEST_F(RdaMembers, DescriptorTypesOutsideTheFamilyAreRefused) {
  struct TypeCase {
    const char* what;
    Bytes wire;
    int32_t isoErr;
    int32_t xopenErr;
  };
  const TypeCase cases[] = {
      {"[13] datetime", seq(cx(13, hex("0A 01 03"))), AAE_NOTINCHOICE, 0},
      {"[21]", seq(cx(21, hex("02 01 03"))), AAE_NOTINCHOICE, AAE_NOTINCHOICE},
      {"no type", seq(hex("80 01 FF")), AAE_NOTINCHOICE, AAE_NOTINCHOICE},
      {"CHARACTER without its length", seq(cx(5, hex("06 02 2A 03 01 01 00"))), AAE_MSGPARAM, AAE_MSGPARAM},
      {"NUMERIC with a third INTEGER", seq(cx(6, hex("02 01 05 02 01 02 02 01 01"))), AAE_REQEOC, AAE_REQEOC},
      {"element after the type", seq(cx(6, hex("02 01 05 02 01 02")) + hex("80 01 FF")), AAE_REQEOC, AAE_REQEOC},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(run(c.wire, [] { aRDASQLDataTypeDescr(); }), c.isoErr) << c.what;
    EXPECT_EQ(run(c.wire, [] { aRDAXOPENSQLDataTypeDescr(); }), c.xopenErr) << c.what;
  }
  // The formatter checks the family too: an ISO descriptor holding code 0x400D (type [13]) and an
  // ISO value holding 0x4008 (value [8]) are both refused with AAE_NONSPEC, not written.
  RDASQLDataTypeDescr d{};
  d.type.code = 0x400D;
  EXPECT_EQ(formatError([&] { return fRDASQLDataTypeDescr(&d); }), AAE_NONSPEC);
  RDASQLVal v{};
  v.mask = 1;
  v.value.code = 0x4008;
  EXPECT_EQ(formatError([&] { return fRDASQLVal(&v); }), AAE_NONSPEC);
}

// An X/Open description in a list (every answer that describes a result)
// is read by its own code: each case, alone (the descriptor) and as the one
// element of a list, gives the same answer, the same record and the same
// written octets.
TEST_F(RdaMembers, XopenDescriptionsReadAloneAndInAListAlike) {
  // [0] FALSE, [1] and [4] one octet each, [2] TRUE and [3] 4, which is every optional element
  // before the type.
  const Bytes all = hex("80 01 00 81 01 63 82 01 FF 83 01 04 84 01 64");
  struct DescrCase {
    const char* what;
    Bytes contents;
    int32_t err;
    bool writtenAsRead = true;
  };
  // writtenAsRead is false where the formatter changes the form. The type alone gains a nullable
  // [0], the indefinite [32] comes back definite, and [3] 0 is dropped.
  const DescrCase cases[] = {
      {"every optional element", all + cx(8, hex("02 01 0A 0A 01 00")), 0},
      {"the type alone", cx(6, hex("02 01 05 02 01 02")), 0, false},
      {"[5] with its charSet", hex("80 01 FF") + cx(5, hex("06 02 2A 03 02 01 14 01 01 00")), 0},
      {"[19] without", hex("80 01 FF") + cx(19, hex("02 01 14 01 01 FF")), 0},
      {"[7]", hex("80 01 FF 81 01 63") + cx(7, hex("02 01 05 02 01 02")), 0},
      {"[9]", hex("80 01 FF") + cx(9, hex("02 01 05 0A 01 02")), 0},
      {"[12]", hex("80 01 FF") + cx(12, hex("02 01 05 02 01 02")), 0},
      {"[13] with its precision", hex("80 01 FF") + cx(13, hex("0A 01 03 02 01 06")), 0},
      {"[13] without", hex("80 01 FF 84 01 64") + cx(13, hex("0A 01 03")), 0},
      {"[14] with its fraction", hex("80 01 FF") + cx(14, hex("0A 01 01 02 01 02 02 01 03")), 0},
      {"[14] without", hex("80 01 FF") + cx(14, hex("0A 01 01 02 01 02")), 0},
      {"[15] with its charSet", hex("80 01 FF") + cx(15, hex("06 02 2A 03 02 01 20")), 0},
      {"[20] without", hex("80 01 FF 83 01 04") + cx(20, hex("02 01 20")), 0},
      {"[17]", hex("80 01 FF") + cx(17, hex("02 01 08")), 0},
      {"[32]", hex("80 01 FF BF 20 02 05 00"), 0},
      {"[32] of indefinite length", hex("BF 20 80 25 80 00 00 00 00"), 0, false},
      {"[3] of 0", hex("83 01 00") + cx(6, hex("02 01 05 02 01 02")), 0, false},
      {"primitive type", hex("80 01 FF 91 00"), AAE_MSGPARAM},
      {"primitive type with its elements", hex("80 01 FF 88 06 02 01 0A 0A 01 00"), AAE_NOTCONS},
      {"primitive [5] with its elements", hex("85 06 02 01 14 01 01 00"), AAE_NOTCONS},
      {"no type", hex("80 01 FF"), AAE_NOTINCHOICE},
      {"[21]", cx(21, hex("02 01 03")), AAE_NOTINCHOICE},
      {"a universal type", hex("02 01 05"), AAE_NOTINCHOICE},
      {"[1] after [3]", hex("83 01 04 81 01 63") + cx(6, hex("02 01 05 02 01 02")), AAE_NOTINCHOICE},
      {"[0] twice", hex("80 01 00 80 01 00") + cx(6, hex("02 01 05 02 01 02")), AAE_NOTINCHOICE},
      {"element after the type", cx(6, hex("02 01 05 02 01 02")) + hex("80 01 FF"), AAE_REQEOC},
      {"[5] without its length", cx(5, hex("06 02 2A 03 01 01 00")), AAE_MSGPARAM},
      {"[5] without its flag", cx(5, hex("02 01 14")), AAE_MSGPARAM},
      {"[6] with a third INTEGER", cx(6, hex("02 01 05 02 01 02 02 01 01")), AAE_REQEOC},
      {"[8] with an INTEGER for its ENUMERATED", cx(8, hex("02 01 05 02 01 02")), AAE_MSGPARAM},
      {"[13] with an INTEGER for its ENUMERATED", cx(13, hex("02 01 03")), AAE_MSGPARAM},
      {"[14] without its leading precision", cx(14, hex("0A 01 01")), AAE_MSGPARAM},
      {"[15] with its length twice", cx(15, hex("02 01 20 02 01 20")), AAE_REQEOC},
      {"[16] empty", hex("B0 00"), AAE_MSGPARAM},
      {"[32] empty", hex("BF 20 00"), AAE_MSGPARAM},
      {"[32] holding a value", hex("BF 20 03 05 01 00"), AAE_REQEOC},
      {"[32] holding two", hex("BF 20 04 05 00 05 00"), AAE_REQEOC},
      {"[4] running past the description", hex("84 09 64"), AAE_LENERR},
  };
  for (const DescrCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The list reader is fed the same single SEQUENCE, so a list of one descriptor has no wrapper
    // of its own here.
    const Bytes wire = seq(c.contents);
    RDAXOPENSQLDataTypeDescr* alone = nullptr;
    const int32_t aloneErr = run(wire, [&] { alone = aRDAXOPENSQLDataTypeDescr(); });
    RDAList listed{};
    const int32_t listErr = run(wire, [&] { aRDAXOPENListOfSDTD(&listed); });
    EXPECT_EQ(aloneErr, c.err);
    // Both paths must refuse with the same code, or both accept.
    EXPECT_EQ(listErr, aloneErr);
    // Records are compared only when both paths accept.
    if (aloneErr != 0 || listErr != 0) continue;
    ASSERT_NE(alone, nullptr);
    ASSERT_EQ(listed.count, 1u);
    // The node holds a pointer to its descriptor, and the cast relies on the node's links being at
    // its start.
    const auto* d = static_cast<RDAXOPENSQLDataTypeDescr*>(reinterpret_cast<RDADescrNode*>(listed.links.next)->descr);
    EXPECT_EQ(d->mask, alone->mask);
    EXPECT_EQ(d->nullable, alone->nullable);
    EXPECT_EQ(d->number, alone->number);
    EXPECT_EQ(d->type.code, alone->type.code);
    // The pointers of the two records are never equal, so the comparison is of whether each text
    // is present and then of its characters.
    for (const auto& [mine, theirs] : {std::pair{d->colName, alone->colName}, std::pair{d->name, alone->name}}) {
      ASSERT_EQ(mine == nullptr, theirs == nullptr);
      if (mine != nullptr) {
        EXPECT_STREQ(mine, theirs);
      }
    }
    const Bytes written = formatted([&] { return fRDAXOPENSQLDataTypeDescr(alone); });
    // A one-element list must write the same octets as its element alone.
    EXPECT_EQ(formatted([&] { return fRDAXOPENListOfSDTD(&listed); }), written);
    if (c.writtenAsRead) {
      EXPECT_EQ(written, wire);
    }
  }
}

// ---------------------------------------------------------------------------
// Specifications, rows and diagnostics

TEST_F(RdaMembers, EmptySpecificationListIsRefused) {
  // A2 02 A0 00 is [2] around an empty [0]. Both the argument specification and the X/Open result
  // specification need at least one element, and refuse this with AAE_OVFLO.
  RDAList l{};
  EXPECT_EQ(readOne(hex("A2 02 A0 00"), [&] { aRDASQLDBLArgSpec(&l); }), AAE_OVFLO);
  EXPECT_EQ(readOne(hex("A2 02 A0 00"), [&] { aRDAXOPENSQLDBLResultSpec(&l); }), AAE_OVFLO);
}

// The diagnostics area's list of records has at least one element: an empty
// one is refused when read and, rather than sent for the peer to refuse,
// when written.
TEST_F(RdaMembers, DiagnosticsListIsNeverEmpty) {
  // The diagnostics area holds [0] 5 and then an empty [3] list of records.
  RDAXOPENSQLDiag diag{};
  EXPECT_EQ(readOne(cx(3, hex("80 01 05 A3 00")), [&] { aRDAXOPENSQLDiag(&diag); }), AAE_OVFLO);

  // A row count in [0] and the diagnostics present, but no record.
  RDAXOPENSQLDBLExcp e{};
  // Bit 3 of the exception mask marks the diagnostics area; bit 0 of its own mask marks the count.
  e.mask = 1u << 3;
  e.diag.mask = 1u << 0;
  e.diag.number = 5;
  RDAList& list = e.diag.exceptions;
  // An empty list points its sentinel at itself.
  list.links.next = list.links.prev = &list.links;
  // Both the exception formatter and the diagnostics formatter must return AAE_OVFLO on this empty
  // list, and write nothing.
  EXPECT_EQ(formatError([&] { return fRDAXOPENSQLDBLExcp(&e); }), AAE_OVFLO);
  EXPECT_EQ(formatError([&] { return fRDAXOPENSQLDiag(&e.diag); }), AAE_OVFLO);

  // One record "00000" with empty origins.
  char state[] = "00000";
  char none[] = "";
  RDAExcpNode node{};
  node.info.returnedSQLState = state;
  node.info.classOrigin = none;
  node.info.subclassOrigin = none;
  // Links the single node into the circular list by hand, header and node pointing at each other,
  // and sets count to match.
  node.links.next = node.links.prev = &list.links;
  list.links.next = list.links.prev = &node.links;
  list.count = 1;
  // [3] of 18 octets: 80 01 05 (3) plus A3 0D (2 + 13). The 13 are 30 0B around 80 05 and five
  // octets (7), then 81 00 and 82 00 (4).
  const Bytes wire = hex("A3 12 80 01 05 A3 0D 30 0B 80 05 30 30 30 30 30 81 00 82 00");
  EXPECT_EQ(formatted([&] { return fRDAXOPENSQLDBLExcp(&e); }), wire);
  RDAXOPENSQLDBLExcp* back = nullptr;
  // The exception is read inside a [0] wrapper, which aRDAXOPENSQLDBLExcp expects, and must give
  // back the count and the one record.
  ASSERT_EQ(readOne(cx(0, wire), [&] { back = aRDAXOPENSQLDBLExcp(); }), 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->diag.number, 5);
  EXPECT_EQ(back->diag.exceptions.count, 1u);
}

TEST_F(RdaMembers, ExceptionInfoNeedsItsThreeMandatoryTexts) {
  RDAXOPENExcpInfo info{};
  // [0], [1] and then [3], with no [2]: a missing mandatory text gives AAE_MSGPARAM.
  EXPECT_EQ(run(seq(hex("80 00 81 00 83 01 6D")), [&] { aRDAXOPENExcpInfo(&info); }), AAE_MSGPARAM);
  const Bytes full = seq(hex("80 01 41 81 01 42 82 01 43 83 01 6D") + px(4, text("n4")) + px(7, text("n7")) +
                         px(12, text("sixteen-chars-16")));
  ASSERT_EQ(run(full, [&] { aRDAXOPENExcpInfo(&info); }), 0);
  // Bits 3, 4, 7 and 12 mark the four optional elements present. Bits for [0] to [2] are never
  // set, since those texts are always there.
  EXPECT_EQ(info.mask, (1u << 3) | (1u << 4) | (1u << 7) | (1u << 12));
  EXPECT_STREQ(info.subclassOrigin, "C");
  // [4] goes to names[0] and [7] to names[3], by the same tag-minus-4 rule as [12] to names[8].
  EXPECT_STREQ(info.names[0], "n4");
  EXPECT_STREQ(info.names[3], "n7");
  EXPECT_STREQ(info.names[8], "sixteen-chars-16");
  EXPECT_EQ(formatted([&] { return fRDAXOPENExcpInfo(&info); }), full);
}

TEST_F(RdaMembers, ResultRowExceptionIsMandatoryInIsoOnly) {
  // A row of values with no exception [0].
  const Bytes bare = seq(cx(1, cx(1, seq(hex("83 01 01")))));
  RDAResultVals iso{};
  // ISO requires the exception, so its row reader refuses with AAE_MSGPARAM.
  EXPECT_EQ(run(bare, [&] { aRDAResultVals(&iso); }), AAE_MSGPARAM);
  RDAXOPENResultVals xo{};
  ASSERT_EQ(run(bare, [&] { aRDAXOPENResultVals(&xo); }), 0);
  EXPECT_EQ(xo.exception, nullptr);
  // Mask bit 1 marks values; bit 0, the exception, stays clear and exception is null.
  EXPECT_EQ(xo.mask, 2u);
  EXPECT_EQ(formatted([&] { return fRDAXOPENResultVals(&xo); }), bare);
  // Clearing the record by hand checks that the ISO formatter also refuses a row without an
  // exception.
  iso.mask = 0;
  iso.exception = nullptr;
  EXPECT_EQ(formatError([&] { return fRDAResultVals(&iso); }), AAE_MSGPARAM) << "ISO always writes [0]";
}

// A row of an X/Open result in a list of rows is read by its own code: each
// row, alone and as the one row of a list, gives the same answer and the
// same record, also under a bound on a row's values.
TEST_F(RdaMembers, XopenRowsReadAloneAndInAListAlike) {
  const Bytes one = seq(hex("83 01 07"));
  const Bytes three = seq(hex("83 01 07")) + seq(hex("80 02 61 62")) + seq(hex("9E 01 FF"));
  struct RowCase {
    const char* what;
    Bytes wire;
    int32_t err;
    bool writtenAsRead = true;
  };
  // writtenAsRead is false only for the empty primitive row 10 00. It is accepted because it holds
  // nothing that could be misread, and it is written back as 30 00.
  const RowCase cases[] = {
      {"one value", seq(cx(1, cx(1, one))), 0},
      {"three values", seq(cx(1, cx(1, three))), 0},
      {"exception and values", seq(cx(0, kExcp) + cx(1, cx(1, three))), 0},
      {"exception alone", seq(cx(0, kExcp)), 0},
      {"empty exception", seq(hex("A0 00") + cx(1, cx(1, one))), 0},
      {"empty row", seq({}), 0},
      {"no values", seq(cx(1, cx(1, {}))), AAE_OVFLO},
      {"another alternative", seq(cx(1, cx(2, one))), AAE_MSGPARAM},
      {"empty wrapper", seq(cx(1, {})), AAE_MSGPARAM},
      {"more in the wrapper", seq(cx(1, cx(1, one) + hex("05 00"))), AAE_REQEOC},
      {"more in the row", seq(cx(1, cx(1, one)) + hex("05 00")), AAE_REQEOC},
      {"[1] twice", seq(cx(1, cx(1, one)) + cx(1, cx(1, one))), AAE_REQEOC},
      {"a value not a SEQUENCE", seq(cx(1, cx(1, hex("02 01 07")))), AAE_MSGPARAM},
      {"a value of no alternative", seq(cx(1, cx(1, seq(hex("8F 00"))))), AAE_REQEOC},
      // Elements in primitive form: never read as the elements they hold.
      {"values in a primitive [1]", seq(cx(1, hex("81 05") + one)), AAE_NOTCONS},
      {"a primitive [1] around the values", seq(hex("81 07") + cx(1, one)), AAE_NOTCONS},
      {"a value in a primitive SEQUENCE", seq(cx(1, cx(1, hex("10 03 83 01 07")))), AAE_NOTCONS},
      {"an empty primitive row", hex("10 00"), 0, false},
      {"a row in a primitive SEQUENCE", hex("10 07") + cx(1, cx(1, one)), AAE_NOTCONS},
      {"an INTEGER value of no contents", seq(cx(1, cx(1, seq(hex("83 00"))))), AAE_LENERR},
      {"value cut short", seq(cx(1, cx(1, hex("30 03 83 05 07")))), AAE_LENERR},
  };
  for (const RowCase& c : cases) {
    // A row bound of 1 or 2 may change whether a row is refused. So for bounds other than 0, only
    // agreement between the single-row reader and the list reader is required.
    for (const uint32_t bound : {0u, 1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", bound " + std::to_string(bound));
      ct_setRowValueBound(bound);
      RDAXOPENResultVals alone{};
      const int32_t aloneErr = run(c.wire, [&] { aRDAXOPENResultVals(&alone); });
      RDAList rows{};
      const int32_t listErr = run(c.wire, [&] { aRDAXOPENListOfResultVals(&rows); });
      // The bound is cleared before any assertion, so an ASSERT that fails cannot leave it set for
      // later reads.
      ct_setRowValueBound(0);
      EXPECT_EQ(listErr, aloneErr);
      if (bound == 0) {
        EXPECT_EQ(aloneErr, c.err);
      }
      if (aloneErr != 0 || listErr != 0) continue;
      ASSERT_EQ(rows.count, 1u);
      const RDAXOPENResultVals& listed = reinterpret_cast<RDAXOPENResultNode*>(rows.links.next)->row;
      EXPECT_EQ(listed.mask, alone.mask);
      EXPECT_EQ(listed.exception == nullptr, alone.exception == nullptr);
      // Value counts are compared only when bit 1 marks values present.
      if ((alone.mask & 2u) != 0) {
        EXPECT_EQ(listed.values.values.count, alone.values.values.count);
      }
      const Bytes written = formatted([&] { return fRDAXOPENResultVals(&alone); });
      // A one-row list must write the same octets as its row alone.
      EXPECT_EQ(formatted([&] { return fRDAXOPENListOfResultVals(&rows); }), written);
      if (bound == 0 && c.writtenAsRead) {
        EXPECT_EQ(written, c.wire);
      }
    }
  }
}

// The rows of a result beyond the bound of the thread's parses (the rows the
// request asked for) are not decoded: the list keeps the first row of values
// past the bound, which tells the receiver that the answer brings more than
// it asked for, and passes over the rest unread. Rows without values (an
// exception alone) do not count; without a bound every row is read. The
// list and the rows passed over may have indefinite lengths, and the
// message still ends where it must.
TEST_F(RdaMembers, ResultRowsPastTheBoundAreNotDecoded) {
  // Each value row is an empty exception plus one [3] value. The indefinite version nests three
  // indefinite lengths (row, [1], [1]) around the same value, closed by the three trailing pairs
  // of zero octets.
  const Bytes valueRow = seq(hex("A0 00") + cx(1, cx(1, seq(hex("83 01 07")))));
  const Bytes valueRowIndefinite = hex("30 80 A0 00 A1 80 A1 80 30 03 83 01 07 00 00 00 00 00 00");
  const Bytes excpRow = seq(cx(0, kExcp));
  // v v e v v e v v v v: eight rows of values, two of an exception alone.
  const char* kShape = "vvevvevvvv";
  auto rowsOf = [&](bool indefiniteRows) {
    Bytes rows;
    for (const char* c = kShape; *c != '\0'; ++c)
      rows = rows + (*c == 'e' ? excpRow : indefiniteRows ? valueRowIndefinite : valueRow);
    return rows;
  };
  struct Bound {
    uint32_t bound;
    size_t rowsRead;  // rows in the list, of each kind
    size_t valueRows;
  };
  // Worked cases for v v e v v e v v v v. With bound 1, rows 1 and 2 are read, the second being
  // the row past the bound, which gives 2 rows with 2 of values. With bound 2 the read stops at
  // the third value row, row 4, which gives 4 rows with 3 of values. With bound 7, the row past
  // the bound is the eighth value row, the last, so all 10 are read.
  const Bound bounds[] = {
      {0, 10, 8},  // no bound
      {1, 2, 2},   // the second row of values tells
      {2, 4, 3},   // the exception row between them is read, uncounted
      {7, 10, 8},  // the eighth is the one past the bound
      {8, 10, 8},  // as many as asked
      {100, 10, 8},
  };
  for (const Family* f : {&kIso, &kXopen}) {
    for (const bool indefiniteList : {false, true}) {
      for (const bool indefiniteRows : {false, true}) {
        const Bytes rows = rowsOf(indefiniteRows);
        // The list of rows is [2], given either a counted length or the indefinite form A2 80 … 00
        // 00.
        const Bytes list = indefiniteList ? hex("A2 80") + rows + hex("00 00") : cx(2, rows);
        const Bytes wire = cx(20, opId(6) + cx(0, cx(1, cx(0, kIntDescr)) + list));
        for (const Bound& b : bounds) {
          SCOPED_TRACE(std::string(f->name) + (indefiniteList ? ", list of indefinite length" : "") +
                       (indefiniteRows ? ", rows of indefinite length" : "") + ", bound " + std::to_string(b.bound));
          // The list bound is set just for this decode and cleared right after, before any ASSERT
          // can return early.
          ct_setListBound(b.bound);
          int32_t err = -1;
          auto* idu = static_cast<RDAXOPENIdu*>(decode(*f, wire, &err));
          ct_setListBound(0);
          ASSERT_EQ(err, 0);
          ASSERT_NE(idu, nullptr);
          const RDADBLResult& result = idu->execDBL_RC.result;
          // Bits 0 and 1 mark the description and the rows. The description must survive even when
          // rows are passed over.
          ASSERT_EQ(result.mask, 3u) << "the description is kept";
          EXPECT_EQ(result.rows.count, b.rowsRead);
          size_t values = 0;
          // The walk goes through the circular list from the first node until it comes back to the
          // sentinel, counting the rows that hold values.
          for (const UL_Link* l = result.rows.links.next; l != &result.rows.links; l = l->next)
            if (rdaRowHasValues(l)) ++values;
          EXPECT_EQ(values, b.valueRows);
          // Allocations are freed on every pass, since this test makes 48 decodes.
          aafreeall(aagetlist());
        }
      }
    }
  }
  // Cut into two buffers anywhere, the rows passed over are passed over
  // across the cut too.
  ct_setListBound(2);
  // With bound 2 and indefinite lengths everywhere, the rows passed over have to be skipped by
  // matching end-of-contents octets, not by a length.
  const Bytes indefinite = cx(20, opId(6) + cx(0, hex("A2 80") + rowsOf(true) + hex("00 00")));
  size_t where = 0;
  // The message is split into two buffers at every position and the RC contents are read directly.
  // Every split must give the same 4 rows as the 4-row case above. where reports the split that
  // failed.
  EXPECT_EQ(readAtEveryCut(indefinite, [] {
              RDAExecDBL_RC rc{};
              EXPECT_NE(aRDAXOPENExecDBL_RC(&rc), 0u);
              EXPECT_EQ(rc.result.rows.count, 4u);
            }, &where),
            0)
      << "cut at " << where;
  ct_setListBound(0);
}

TEST_F(RdaMembers, RowsCutAcrossBuffersAreRead) {
  // Index 2 of the X/Open table is its ExecuteDBL RC, whose rows include the diagnostics area with
  // two records.
  const Bytes wire = xopenMembers()[2].wire;
  size_t where = 0;
  // The read must succeed for every split into two buffers. A nonzero return from
  // aRDAXOPENExecDBL_RC counts as success here.
  EXPECT_EQ(readAtEveryCut(wire, [] {
              void* idu = nullptr;
              // The member was opened by the reader: parse the RC contents.
              RDAExecDBL_RC rc{};
              idu = &rc;
              EXPECT_NE(aRDAXOPENExecDBL_RC(static_cast<RDAExecDBL_RC*>(idu)), 0u);
            }, &where),
            0)
      << "cut at " << where;
}

}  // namespace
