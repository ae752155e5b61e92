// Identifier and length octets, read and written, against encodings worked
// out by hand from X.690.
#include <cstring>
#include <string>
#include <vector>

#include "asn1/ber_fixture.h"

namespace {

using BerLength = BerTest;

// Each case gives the octets, the class and tag asked for and the answer wanted. A match returns
// the contents length and opens one level. A mismatch returns a negative code and leaves aapdu,
// cons and lev as they were: -1 where the level has ended, -2 for another tag or class, -3 for a
// low-tag identifier when a high tag is asked, -4 for another high-tag number.
TEST_F(BerLength, GetidMatchesClassAndTagAndConsumesNothingOnAMismatch) {
  struct Case {
    Bytes in;
    int32_t cls, tag;
    int64_t want;
    // This is the constructed bit of the identifier as ber_getid leaves it in the global cons: 32
    // for 0xA5 (bit 0x20 set), 0 for 0x85.
    uint32_t cons;  // checked on a match
  };
  // In the high-tag cases, 0x9F is class 0x80 with all five tag bits set. The next octets give the
  // number in base 128: 0x81 0x00 is 1*128+0 = 128, so it matches. 0x81 0x01 is 129, so asking for
  // 128 gets -4.
  const Case cases[] = {
      {{0x85, 0x03, 1, 2, 3}, 0x80, 5, 3, 0},             // [5] primitive
      {{0xA5, 0x03, 0x80, 0x01, 0x00}, 0x80, 5, 3, 32},   // [5] constructed
      {{0x9F, 0x81, 0x00, 0x01, 0x07}, 0x80, 128, 1, 0},  // [128], high-tag form
      {{0x7F, 0x1F, 0x00}, 0x40, 31, 0, 32},              // [APPLICATION 31] constructed, empty
      {{0x85, 0x01, 0x00}, 0x80, 6, -2, 0},               // other low tag
      {{0x85, 0x01, 0x00}, 0x40, 5, -2, 0},               // other class
      {{0x85, 0x01, 0x00}, 0x80, 128, -3, 0},             // low-tag identifier, high tag asked
      {{0x9F, 0x81, 0x01, 0x00}, 0x80, 128, -4, 0},       // high-tag number 129
      {{}, 0x80, 5, -1, 0},                               // the level has ended
  };
  for (const Case& c : cases) {
    SessionBuffer* chain = chainOf({c.in});
    // The value 99 is none of the wanted answers, so a ber_getid that never ran fails the check.
    int64_t got = 99;
    uint8_t* start = nullptr;
    const int32_t err = parse(chain, [&] {
      start = aapdu;
      // The value 77 is neither 0 nor 32, so a mismatch that wrongly wrote cons shows up.
      cons = 77;
      got = ber_getid(c.cls, c.tag);
      if (got < 0) {
        EXPECT_EQ(aapdu, start) << "nothing consumed";
        EXPECT_EQ(cons, 77u);
        EXPECT_EQ(lev, 0);
      } else {
        EXPECT_EQ(lev, 1);
        EXPECT_EQ(cons, c.cons);
      }
    });
    // A mismatch is an answer, not an error, so parse reports 0 in every case.
    EXPECT_EQ(err, 0);
    EXPECT_EQ(got, c.want) << "class " << c.cls << " tag " << c.tag;
    freeChain(chain);
  }
}

// The code is the class octet shifted up by 7 bits plus the tag number, with the constructed bit
// dropped: 0x40 gives 0x2000, 0x80 gives 0x4000 (16384) and 0xC0 gives 0x6000. Tag numbers stay
// below 0x2000, so they never reach the class bits.
TEST_F(BerLength, TypeCodesCarryTheClassAboveTheTagNumber) {
  struct Case {
    Bytes in;
    int32_t code;
  };
  // For example, 5F BF 7F is APPLICATION in high-tag form with (0x3F << 7) + 0x7F = 8191, so the
  // code is 0x2000 + 8191.
  const Case cases[] = {
      {{0x02, 0x00}, 2},                     // UNIVERSAL 2
      {{0x30, 0x00}, 16},                    // SEQUENCE, constructed bit not in the code
      {{0x61, 0x00}, 0x2000 + 1},            // [APPLICATION 1]
      {{0x80, 0x00}, 16384},                 // [0]
      {{0xC3, 0x00}, 0x6000 + 3},            // [PRIVATE 3]
      {{0x9F, 0x81, 0x00, 0x00}, 16384 + 128},
      {{0x5F, 0xBF, 0x7F, 0x00}, 0x2000 + 8191},  // the largest number read
      {{0x1F, 0x1F, 0x00}, 31},
  };
  for (const Case& c : cases) {
    SessionBuffer* chain = chainOf({c.in});
    int32_t got = -1;
    EXPECT_EQ(parse(chain, [&] { got = ber_gettype(); }), 0);
    EXPECT_EQ(got, c.code);
    freeChain(chain);
  }
}

// Every input is read element by element until ber_gettype returns 0. Each malformed case must
// leave the lambda through the error instead, with done still false. Code 24 refuses an identifier
// and 25 covers the other cases, and aafile and aaline name where the refusal was raised.
TEST_F(BerLength, MalformedIdentifiersAndLengthsAreRefused) {
  struct Case {
    const char* what;
    Bytes in;
    int32_t code;
    const char* file;
    uint32_t line;  // 0: not checked
  };
  // Worked case: 9F C0 00 is tag (0x40 << 7) + 0 = 8192, one past the largest number read (8191).
  // Length 0x85 announces five length octets, one more than the four that are taken.
  const Case cases[] = {
      {"high-tag number 8192", {0x9F, 0xC0, 0x00, 0x00}, 24, "src/rtp_type", 331},
      {"three subsequent tag octets", {0x9F, 0x80, 0x80, 0x01, 0x00}, 24, "src/rtp_type", 331},
      {"identifier UNIVERSAL 0, constructed", {0x20, 0x00}, 24, "src/rtp_type", 0},
      {"identifier UNIVERSAL 0, high-tag form", {0x1F, 0x00, 0x00}, 24, "src/rtp_type", 0},
      {"length 0x85", {0x04, 0x85, 0, 0, 0, 0, 1, 0xAA}, 25, "src/rtp_leng", 101},
      {"length 0xFF", {0x04, 0xFF}, 25, "src/rtp_leng", 101},
      {"short length past the chain", {0x04, 0x05, 0xAA, 0xBB}, 25, "src/rtp_leng", 85},
      {"long length past the chain", {0x04, 0x81, 0x05, 0xAA}, 25, "src/rtp_leng", 137},
      {"length octets cut off", {0x04, 0x82, 0x01}, 25, "src/rtp_cfg", 0},
      {"identifier cut off", {0x9F, 0x81}, 25, "src/rtp_cfg", 0},
      {"indefinite primitive", {0x04, 0x80, 0xAA, 0x00, 0x00}, 25, "src/rtp_type", 0},
      {"inner length past the outer", {0x30, 0x03, 0x04, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, 25, "src/rtp_leng", 85},
      {"identifier past the outer end", {0x30, 0x80, 0x30, 0x01, 0x04, 0x00}, 25, "src/rtp_cfg", 0},
      {"end-of-contents past the outer end", {0x30, 0x03, 0x30, 0x80, 0x00, 0x00}, 25, "src/rtp_cfg", 0},
  };
  for (const Case& c : cases) {
    SessionBuffer* chain = chainOf({c.in});
    bool done = false;
    const int32_t err = parse(chain, [&] {
      // Primitive contents are skipped so that the next call reads an identifier and not contents
      // octets.
      while (ber_gettype() != 0) {
        if (cons == 0) aa_skip();  // primitive contents
      }
      done = true;
    });
    EXPECT_EQ(err, c.code) << c.what;
    EXPECT_FALSE(done) << c.what;
    EXPECT_STREQ(aafile, c.file) << c.what;
    if (c.line != 0) {
      EXPECT_EQ(aaline, c.line) << c.what;
    }
    EXPECT_EQ(QvGetOsiError(), c.code) << "aaerror sets osi_errno: " << c.what;
    // The error code is cleared so that the next case starts from 0.
    QvSetOsiError(0);
    freeChain(chain);
  }
}

TEST_F(BerLength, LengthRunningPastTheChainIsRefusedBeforeAnythingIsRead) {
  // 04 05 AA BB split over two buffers: the length alone decides.
  SessionBuffer* chain = chainSplit({0x04, 0x05, 0xAA, 0xBB}, {3});
  bool opened = false;
  EXPECT_EQ(parse(chain, [&] {
              ber_getid(0, 4);
              opened = true;
            }),
            25);
  EXPECT_FALSE(opened);
  // The split leaves 04 05 AA in the first buffer and BB in the second. Only two contents octets
  // exist for a length of 5, so the refusal comes after the length octet and before any contents
  // are read.
  EXPECT_EQ(aapdu, chain->data + 2) << "stopped right after the length octet";
  freeChain(chain);
}

// In long form, the first length octet is 0x80 plus the count of octets that follow: 81 80 is 128,
// and 84 00 00 01 02 is 258.
TEST_F(BerLength, LongFormLengthsOfOneToFourOctets) {
  struct Case {
    Bytes lengthOctets;
    int64_t want;
  };
  const Case cases[] = {
      {{0x81, 0x80}, 128},
      {{0x82, 0x01, 0x00}, 256},
      {{0x83, 0x00, 0x01, 0x01}, 257},
      {{0x84, 0x00, 0x00, 0x01, 0x02}, 258},
  };
  for (const Case& c : cases) {
    Bytes in{0x04};
    in.insert(in.end(), c.lengthOctets.begin(), c.lengthOctets.end());
    // The input is padded with exactly the announced number of 0x5A octets, so skipping the
    // contents reaches the end of the chain.
    in.resize(in.size() + static_cast<size_t>(c.want), 0x5A);
    SessionBuffer* chain = chainOf({in});
    int64_t got = -1;
    EXPECT_EQ(parse(chain, [&] {
                got = ber_getid(0, 4);
                aa_skip();
                EXPECT_EQ(ber_chkend(), 1) << "the whole chain is read";
              }),
              0);
    EXPECT_EQ(got, c.want);
    freeChain(chain);
  }
}

TEST_F(BerLength, IndefiniteLengthEndsAtEndOfContents) {
  // SEQUENCE (indefinite) { OCTET STRING AA } 00 00, then NULL.
  SessionBuffer* chain = chainOf({{0x30, 0x80, 0x04, 0x01, 0xAA, 0x00, 0x00, 0x05, 0x00}});
  // An indefinite length opens the level with a remaining count of -1 and no end pointer. The
  // level ends only at 00 00, which ber_chkend consumes: it answers 2 and leaves level 0, and at
  // the end of the whole chain it answers 1.
  EXPECT_EQ(parse(chain, [&] {
              EXPECT_EQ(ber_getid(0, 16), 0);
              EXPECT_EQ(lev, 1);
              EXPECT_EQ(eopenv[1].remaining, -1);
              EXPECT_EQ(eop[1], nullptr);
              EXPECT_EQ(ber_getid(0, 4), 1);
              aa_skip();
              EXPECT_EQ(ber_getid(0, 4), -2) << "the end-of-contents octets are no element";
              EXPECT_EQ(ber_chkend(), 2);
              EXPECT_EQ(lev, 0);
              EXPECT_EQ(ber_getid(0, 5), 0);
              EXPECT_EQ(ber_chkend(), 1);
            }),
            0);
  freeChain(chain);
}

TEST_F(BerLength, ThirtyOneLevelsOpenAndTheThirtySecondIsRefused) {
  Bytes in;
  // Each 0xA0 0x80 is [0], constructed, with indefinite length. The 32 pairs of end-of-contents
  // octets after them are never reached, because the 32nd open fails with 5 and lev stays at 31.
  for (int i = 0; i < 32; ++i) in.insert(in.end(), {0xA0, 0x80});
  for (int i = 0; i < 32; ++i) in.insert(in.end(), {0x00, 0x00});
  SessionBuffer* chain = chainOf({in});
  int32_t opened = 0;
  EXPECT_EQ(parse(chain, [&] {
              while (ber_getid(0x80, 0) == 0) ++opened;
            }),
            5);
  EXPECT_EQ(opened, 31);
  EXPECT_EQ(lev, 31);
  EXPECT_STREQ(aafile, "src/rtp_leng");
  EXPECT_EQ(aaline, 55u);
  freeChain(chain);
}

// 30 02 A2 00 is a SEQUENCE of two octets that holds an empty constructed [2], whose code is 16384
// + 2 = 16386. Peeking returns the same code as ber_gettype but leaves aapdu where it was.
TEST_F(BerLength, PeekingConsumesNothingAndSeesTheEndOfTheLevel) {
  SessionBuffer* chain = chainOf({{0x30, 0x02, 0xA2, 0x00}});
  EXPECT_EQ(parse(chain, [&] {
              ASSERT_EQ(ber_getid(0, 16), 2);
              uint8_t* at = aapdu;
              EXPECT_EQ(ber_peektype(), 16386);
              EXPECT_EQ(ber_peektypeVal(), 16386);
              EXPECT_EQ(aapdu, at);
              EXPECT_EQ(ber_gettype(), 16386);
              EXPECT_EQ(cons, 32u);
              EXPECT_EQ(ber_gettype(), 0) << "[2] is empty: its end, and the level is left";
              EXPECT_EQ(lev, 1);
              at = aapdu;
              EXPECT_EQ(ber_peektype(), 0);
              EXPECT_EQ(lev, 1) << "peeking at the end leaves the level open";
              EXPECT_EQ(aapdu, at);
              EXPECT_EQ(ber_chkend(), 1);
              EXPECT_EQ(lev, 0);
            }),
            0);
  freeChain(chain);
  chain = chainOf({{0x9F, 0x21, 0x00}});
  // 9F 21 is [33] in high-tag form, which ber_peektypeVal refuses with 24.
  EXPECT_EQ(parse(chain, [] { ber_peektypeVal(); }), 24) << "high-tag form refused by the low-tag peek";
  freeChain(chain);
}

TEST_F(BerLength, SegmentedLengthIsMeasuredWithoutConsuming) {
  // Constructed OCTET STRING (indefinite): 04 02 AA BB, 24 03 { 04 01 CC }, 00 00.
  SessionBuffer* chain =
      chainOf({{0x24, 0x80, 0x04, 0x02, 0xAA, 0xBB, 0x24, 0x03, 0x04, 0x01, 0xCC, 0x00, 0x00}});
  // The segments hold 2 octets (AA BB) and 1 octet (CC), so the length is 3. ber_getlen and
  // ber_getlenOpt measure it without moving aapdu. aadatalen returns the same 3 but consumes the
  // whole element.
  EXPECT_EQ(parse(chain, [&] {
              ASSERT_EQ(ber_getid(0, 4), 0);
              uint8_t* at = aapdu;
              EXPECT_EQ(ber_getlen(), 3);
              EXPECT_EQ(ber_getlenOpt(), 3u);
              EXPECT_EQ(aapdu, at);
              EXPECT_EQ(lev, 1);
              EXPECT_EQ(cons, 32u);
              EXPECT_EQ(aadatalen(), 3u);
              EXPECT_EQ(lev, 0) << "aadatalen consumes the element";
              EXPECT_EQ(ber_chkend(), 1);
            }),
            0);
  freeChain(chain);
}

TEST_F(BerLength, GetidForValTakesLowTagsOnly) {
  // 81 01 09 is [1], primitive, with one octet. Asking for [2] gets -2, [1] gets its length 1, and
  // after the skip the chain has ended, so the answer is -1. A request for tag 31, which only the
  // high-tag form carries, ends the parse with 25.
  SessionBuffer* chain = chainOf({{0x81, 0x01, 0x09}});
  EXPECT_EQ(parse(chain, [&] {
              EXPECT_EQ(ber_getidForVal(0x80, 2), -2);
              EXPECT_EQ(ber_getidForVal(0x80, 1), 1);
              aa_skip();
              EXPECT_EQ(ber_getidForVal(0x80, 1), -1);
              ber_getidForVal(0x80, 31);
            }),
            25);
  freeChain(chain);
}

// Elements wholly inside one buffer are opened by a shorter road than those
// that meet a buffer's end: every cut of the chain must answer alike, with
// the same lengths, levels, ends and errors.
TEST_F(BerLength, OpeningAnswersAlikeWhereverTheBuffersEnd) {
  struct Open {
    int32_t cls, tag;
  };
  struct Case {
    const char* what;
    Bytes in;
    // The opens run in order, each inside the element opened before it. A negative answer stops
    // the list, so the opens after it are never tried.
    std::vector<Open> opens;    // each inside the one before, up to a refusal
    std::vector<int64_t> want;  // their answers before any error
    int32_t err;
  };
  // Each wrap adds two header octets around the last. The outermost SEQUENCE therefore has a
  // length of 62, the next one in has 60, and so on down to 2, which gives the 31 answers in
  // deepWant. The 32nd open is refused with 5.
  Bytes deep{0x30, 0x00};  // 32 SEQUENCEs of definite length, one in the other
  for (int i = 1; i < 32; ++i) {
    Bytes outer{0x30, static_cast<uint8_t>(deep.size())};
    outer.insert(outer.end(), deep.begin(), deep.end());
    deep = outer;
  }
  deep.push_back(0x00);
  std::vector<int64_t> deepWant;
  for (int64_t n = 62; n > 0; n -= 2) deepWant.push_back(n);
  // In "inner past the outer", the outer length of 3 covers only 84 05 AA, but the inner element
  // claims 5 octets. Only the outer answer 3 is recorded, then error 25.
  const Case cases[] = {
      {"nested, ending together", {0x30, 0x03, 0x84, 0x01, 0xAA, 0x05, 0x00}, {{0, 16}, {0x80, 4}}, {3, 1}, 0},
      {"contents to the chain's end", {0x30, 0x03, 0x84, 0x01, 0xAA}, {{0, 16}, {0x80, 4}}, {3, 1}, 0},
      {"empty contents at the outer end", {0x30, 0x02, 0x84, 0x00, 0x00}, {{0, 16}, {0x80, 4}}, {2, 0}, 0},
      {"constructed", {0x30, 0x04, 0xA4, 0x02, 0x80, 0x00, 0x00}, {{0, 16}, {0x80, 4}, {0x80, 0}}, {4, 2, 0}, 0},
      {"other tag", {0x30, 0x03, 0x85, 0x01, 0xAA, 0x00}, {{0, 16}, {0x80, 4}}, {3, -2}, 0},
      {"at the level's end", {0x30, 0x00, 0x84, 0x01, 0xAA}, {{0, 16}, {0x80, 4}}, {0, -1}, 0},
      {"long-form length", {0x30, 0x04, 0x84, 0x81, 0x01, 0xAA, 0x00}, {{0, 16}, {0x80, 4}}, {4, 1}, 0},
      {"inner past the outer", {0x30, 0x03, 0x84, 0x05, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, {{0, 16}, {0x80, 4}}, {3}, 25},
      {"inner to the outer's end and one more",
       {0x30, 0x03, 0x84, 0x02, 0xAA, 0xBB, 0x00},
       {{0, 16}, {0x80, 4}},
       {3},
       25},
      {"identifier at an enclosing end",
       {0x30, 0x02, 0xA1, 0x80, 0x84, 0x01, 0xAA, 0x00, 0x00},
       {{0, 16}, {0x80, 1}, {0x80, 4}},
       {2, 0},
       25},
      {"another identifier at an enclosing end",
       {0x30, 0x02, 0xA1, 0x80, 0x84, 0x01, 0xAA, 0x00, 0x00},
       {{0, 16}, {0x80, 1}, {0x80, 5}},
       {2, 0},
       25},
      {"length octet at an enclosing end",
       {0x30, 0x03, 0xA1, 0x80, 0x84, 0x01, 0xAA, 0x00, 0x00},
       {{0, 16}, {0x80, 1}, {0x80, 4}},
       {3, 0},
       25},
      {"32 levels", deep, std::vector<Open>(32, Open{0, 16}), deepWant, 5},
  };
  // Where a position lies in the octets of the chain.
  auto offsetOf = [](const SessionBuffer* chain, const SessionBuffer* in, const uint8_t* at) -> int64_t {
    // The chain is circular: the walk adds up the lengths of the buffers before the one holding
    // the position. It returns -1 if the walk comes back to the head without meeting that buffer.
    int64_t before = 0;
    for (const SessionBuffer* b = chain;; b = b->next) {
      if (b == in) return before + (at - b->data);
      before += b->length;
      if (b->next == chain) return -1;
    }
  };
  // This is the state after the opens. The run on the whole chain and the run on each cut chain
  // must produce equal values.
  struct Seen {
    std::vector<int64_t> answers;
    int32_t err = 0;
    int32_t level = 0;
    uint32_t cons = 0;
    int64_t at = 0, end = 0, remaining = 0;
    bool operator==(const Seen&) const = default;
  };
  for (const Case& c : cases) {
    // Both ber_getid and ber_getidForVal run every case and must give the same answers.
    for (const bool forVal : {false, true}) {
      auto runOn = [&](SessionBuffer* chain) {
        Seen s;
        s.err = parse(chain, [&] {
          for (const Open& o : c.opens) {
            const int64_t got = forVal ? ber_getidForVal(o.cls, o.tag) : ber_getid(o.cls, o.tag);
            s.answers.push_back(got);
            if (got < 0) break;
          }
          s.level = lev;
          s.cons = cons;
          s.at = offsetOf(chain, currentBuffer, aapdu);
          // The end offset is only recorded for an open level with a known end. An indefinite
          // length leaves eop null.
          if (lev > 0 && eop[lev] != nullptr) s.end = offsetOf(chain, eopenv[lev].endBuffer, eop[lev]);
          s.remaining = eopenv[lev].remaining;
        });
        // After an error, only the answers and the code are compared; the positions and levels
        // left behind are cleared.
        if (s.err != 0) s.level = 0, s.cons = 0, s.at = 0, s.end = 0, s.remaining = 0;
        return s;
      };
      SessionBuffer* whole = chainOf({c.in});
      const Seen one = runOn(whole);
      freeChain(whole);
      EXPECT_EQ(one.answers, c.want) << c.what << (forVal ? " (for a value)" : "");
      EXPECT_EQ(one.err, c.err) << c.what << (forVal ? " (for a value)" : "");
      // Every cut from the first octet to the last one produces a two-buffer chain.
      for (size_t cut = 1; cut < c.in.size(); ++cut) {
        SessionBuffer* chain = chainSplit(c.in, {cut});
        EXPECT_TRUE(runOn(chain) == one) << c.what << ", cut at " << cut << (forVal ? " (for a value)" : "");
        freeChain(chain);
      }
    }
  }
}

// ber_addid returns the contents length plus the size of the header it writes, so subtracting the
// length leaves the header size. For example, a length of 200 is above 127 and needs the long form
// 81 C8: with the identifier, that is 3 octets. A cons of 32 sets bit 0x20 (0xA1), but an empty
// element is written primitive. 16384 in base 128 is 81 80 00. An indefinite length returns -1
// plus the 2 octets of 30 80.
TEST_F(BerLength, AddidWritesIdentifierAndLengthInFrontOfTheContents) {
  struct Case {
    const char* what;
    std::function<int64_t()> body;
    int64_t result;
    Bytes want;
  };
  const Case cases[] = {
      {"[1] constructed, length 200", [] { cons = 32; return ber_addid(0x80, 1, 200) - 200; }, 3, {0xA1, 0x81, 0xC8}},
      {"[1] primitive, length 200", [] { cons = 0; return ber_addid(0x80, 1, 200) - 200; }, 3, {0x81, 0x81, 0xC8}},
      {"empty element is primitive", [] { cons = 32; return ber_addid(0, 4, 0); }, 2, {0x04, 0x00}},
      {"constructed bit in the class", [] { return ber_addid(32, 16, 0); }, 2, {0x30, 0x00}},
      {"high tag 128", [] { cons = 0; return ber_addid(0x80, 128, 0); }, 4, {0x9F, 0x81, 0x00, 0x00}},
      {"high tag 16384", [] { return ber_addid(0x40, 16384, 0); }, 5, {0x5F, 0x81, 0x80, 0x00, 0x00}},
      {"tag 31", [] { cons = 32; return ber_addid(0xC0, 31, 5) - 5; }, 3, {0xFF, 0x1F, 0x05}},
      {"length 256", [] { cons = 0; return ber_addid(0, 4, 256) - 256; }, 4, {0x04, 0x82, 0x01, 0x00}},
      {"length 2^24", [] { cons = 0; return ber_addid(0, 4, 1 << 24) - (1 << 24); }, 6,
       {0x04, 0x84, 0x01, 0x00, 0x00, 0x00}},
      {"indefinite", [] { cons = 32; return ber_addid(0, 16, -1) + 1; }, 2, {0x30, 0x80}},
      {"end-of-contents", [] { return ber_addeoc(); }, 0, {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    uint32_t err = 0;
    SessionBuffer* chain = nullptr;
    const int64_t n = format(c.body, &err, &chain);
    EXPECT_EQ(err, 0u) << c.what;
    EXPECT_EQ(n, c.result) << c.what;
    EXPECT_EQ(bytesOf(chain), c.want) << c.what;
    freeChain(chain);
  }
}

TEST_F(BerLength, AddidReturnsContentsPlusHeaderAndMarksItConstructed) {
  SessionBuffer* chain = nullptr;
  uint32_t err = 0;
  const int64_t n = format(
      [] {
        // The contents are copied before either header is added, yet the output shows the outer
        // header, then the inner header, then the contents: each header lands in front of what was
        // written before it.
        const uint8_t contents[200] = {};
        aa_copy(contents, nullptr, sizeof contents);
        cons = 0;
        // The inner element is 200 contents octets plus 81 81 C8, which makes 203. The call leaves
        // cons at 32, so the outer [3] is written constructed (0xA3) with length 81 CB (203), for
        // 206 octets in total.
        const int64_t inner = ber_addid(0x80, 1, 200);
        EXPECT_EQ(inner, 203);
        EXPECT_EQ(cons, 32u);
        return ber_addid(0x80, 3, inner);
      },
      &err, &chain);
  EXPECT_EQ(n, 206);
  const Bytes out = bytesOf(chain);
  ASSERT_EQ(out.size(), 206u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0xA3, 0x81, 0xCB, 0x81, 0x81, 0xC8}));
  freeChain(chain);
}

TEST_F(BerLength, EndOfContentsNeedsTwoOctetsOfRoomInTheBuffer) {
  ASSERT_EQ(init_buffers(20, 8), 1);
  uint32_t err = 0;
  SessionBuffer* chain = nullptr;
  format(
      [] {
        // After seven octets are written, ber_addeoc fails with 26, which also becomes the OSI
        // error.
        const uint8_t seven[7] = {};
        aa_copy(seven, nullptr, 7);
        return ber_addeoc();
      },
      &err, &chain);
  EXPECT_EQ(err, 26u);
  EXPECT_EQ(QvGetOsiError(), 26);
  freeChain(chain);
}

TEST_F(BerLength, IdentifierAndLengthSizeForContents) {
  const std::pair<int64_t, uint64_t> cases[] = {{0, 0},     {1, 2},       {127, 2},      {128, 3},      {255, 3},
                                                {256, 4},   {65535, 4},   {65536, 5},    {0xFFFFFF, 5}, {0x1000000, 6}};
  // Each size is one identifier octet plus the length octets. 127 fits the short form, which gives
  // 2. 128 needs 81 80, which gives 3. 0x1000000 needs 84 and four more octets, which gives 6.
  // Zero contents give 0.
  for (auto [n, want] : cases) EXPECT_EQ(aalenid(n), want) << n;
}

}  // namespace
