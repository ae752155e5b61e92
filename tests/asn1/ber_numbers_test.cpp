// INTEGER, BOOLEAN, OBJECT IDENTIFIER and REAL contents against encodings
// worked out by hand from X.690.
#include <cmath>
#include <cstring>
#include <limits>

#include "asn1/codec_fixture.h"

namespace {

using BerNumbers = CodecTest;

// One refused input: a label printed when the check fails, the encoding fed to the reader, and the
// code the pass must end with.
struct ErrorCase {
  const char* what;
  Bytes in;
  int32_t code;
};

// Contents are read as two's complement, so the top bit of the first octet is the sign. Thus 02 01
// 80 is -128, 128 needs the leading 00 of 02 02 00 80, and FF 7F is 65407 - 65536 = -129.
// ENUMERATED (tag 0A) goes through the same readers.
TEST_F(BerNumbers, IntegersReadAsTwosComplementOfAtMostFourOctets) {
  struct Case {
    Bytes in;
    int32_t want;
  };
  const Case cases[] = {
      {hex("02 01 FF"), -1},
      {hex("02 02 00 80"), 128},
      {hex("02 01 7F"), 127},
      {hex("02 01 80"), -128},
      {hex("02 02 FF 7F"), -129},
      {hex("02 04 7F FF FF FF"), INT32_MAX},
      {hex("02 04 80 00 00 00"), INT32_MIN},
      {hex("0A 01 03"), 3},  // ENUMERATED
  };
  for (const Case& c : cases) {
    // Both outputs start at 99, a value no case expects, so a reader that stores nothing cannot
    // pass.
    int32_t got = 99;
    int32_t gotLong = 99;
    // ber_getint and ber_getlong must agree on every case; each runs in its own pass over the same
    // octets.
    EXPECT_EQ(readOne(c.in, [&] { ber_getint(&got); }), 0);
    EXPECT_EQ(readOne(c.in, [&] { ber_getlong(&gotLong); }), 0);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(gotLong, c.want);
  }
}

// Five contents octets, a constructed form and empty contents are each refused with their own
// code. The empty case is also checked under a context-specific tag, so the rule does not hang on
// the universal tag.
TEST_F(BerNumbers, IntegerErrors) {
  const ErrorCase cases[] = {
      {"five octets", hex("02 05 01 02 03 04 05"), 1},
      {"constructed", hex("22 03 02 01 05"), 20},
      // X.690 8.3.1: one contents octet at least; none is no value, not 0.
      {"no contents", hex("02 00"), 25},
      {"no contents, context-specific", hex("83 00"), 25},
  };
  for (const ErrorCase& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(readOne(c.in, [&] { ber_getint(&v); }), c.code) << c.what;
    // Every refusal here records the same file name for the error.
    EXPECT_STREQ(aafile, "src/rtp_inte");
  }
  // The same five-octet input is read by each routine in turn. The recorded line differs, so the
  // two readers raise from separate places.
  int32_t v = 0;
  readOne(hex("02 05 01 02 03 04 05"), [&] { ber_getint(&v); });
  EXPECT_EQ(aaline, 93u);
  readOne(hex("02 05 01 02 03 04 05"), [&] { ber_getlong(&v); });
  EXPECT_EQ(aaline, 137u);
}

// The writer drops a leading 00 or FF octet only while the next octet keeps the sign. -32769 is FF
// FF 7F FF: the first FF goes because the next FF still has its top bit set, but the second stays
// because 7F would read as positive, giving FF 7F FF.
TEST_F(BerNumbers, IntegersAreWrittenInTheFewestOctets) {
  struct Case {
    int32_t v;
    Bytes want;
  };
  const Case cases[] = {
      {0, hex("02 01 00")},
      {127, hex("02 01 7F")},
      {128, hex("02 02 00 80")},
      {255, hex("02 02 00 FF")},
      {256, hex("02 02 01 00")},
      {-1, hex("02 01 FF")},
      {-128, hex("02 01 80")},
      {-129, hex("02 02 FF 7F")},
      {-32768, hex("02 02 80 00")},
      {-32769, hex("02 03 FF 7F FF")},
      {INT32_MAX, hex("02 04 7F FF FF FF")},
      {INT32_MIN, hex("02 04 80 00 00 00")},
  };
  for (const Case& c : cases) {
    // ber_addint returns the contents length it wrote, and ber_addid puts identifier and length in
    // front of those contents; ber_addlong must give the same octets.
    EXPECT_EQ(formatted([&] { return ber_addid(0, 2, ber_addint(c.v)); }), c.want) << c.v;
    EXPECT_EQ(formatted([&] { return ber_addid(0, 2, ber_addlong(c.v)); }), c.want) << c.v;
  }
}

// ber_getbit stores the contents octet unchanged (FF reads as 0xFF, not 1), while ber_addbit
// writes FF for any non-zero value such as 5. Lengths other than one are refused.
TEST_F(BerNumbers, BooleansHoldOneOctet) {
  uint32_t v = 7;
  EXPECT_EQ(readOne(hex("01 01 FF"), [&] { ber_getbit(&v); }), 0);
  EXPECT_EQ(v, 0xFFu);
  EXPECT_EQ(readOne(hex("01 01 00"), [&] { ber_getbit(&v); }), 0);
  EXPECT_EQ(v, 0u);
  const ErrorCase errors[] = {
      {"empty", hex("01 00"), 25},
      {"two octets", hex("01 02 00 00"), 25},
      {"constructed", hex("21 01 00"), 20},
  };
  for (const ErrorCase& c : errors) EXPECT_EQ(readOne(c.in, [&] { ber_getbit(&v); }), c.code) << c.what;
  EXPECT_EQ(formatted([] { return ber_addid(0, 1, ber_addbit(5)); }), hex("01 01 FF"));
  EXPECT_EQ(formatted([] { return ber_addid(0, 1, ber_addbit(0)); }), hex("01 01 00"));
}

// NULL is written with a zero length; on reading, ber_getid gives that length and ber_chkend finds
// nothing after it.
TEST_F(BerNumbers, NullIsAnEmptyUniversalFive) {
  EXPECT_EQ(formatted([] { return ber_addid(0, 5, 0); }), hex("05 00"));
  SessionBuffer* chain = chainOf({hex("05 00")});
  EXPECT_EQ(parse(chain,
                  [] {
                    EXPECT_EQ(ber_getid(0, 5), 0);
                    EXPECT_EQ(ber_chkend(), 1);
                  }),
            0);
  freeChain(chain);
}

// ---------------------------------------------------------------------------
// OBJECT IDENTIFIER

TEST_F(BerNumbers, ObjectIdentifiersReadIntoBothForms) {
  struct Case {
    Bytes in;
    std::vector<uint32_t> arcs;
  };
  // The first sub-identifier packs two arcs: below 40 it is 0 and the value, below 80 it is 1 and
  // value - 40, else 2 and value - 80. So 2B (43) is 1.3, 51 (81) is 2.1, and 87 67 is 7 * 128 +
  // 103 = 999, giving 2.919. The five octets 8F FF FF FF 7F carry 4 + 4 * 7 = 32 one bits.
  const Case cases[] = {
      {hex("06 03 2B 06 01"), {1, 3, 6, 1}},
      {hex("06 02 87 67"), {2, 919}},  // first sub-identifier 999
      {hex("06 06 2A 86 48 86 F7 0D"), {1, 2, 840, 113549}},
      {hex("06 01 00"), {0, 0}},
      {hex("06 02 51 05"), {2, 1, 5}},
      {hex("06 06 2B 8F FF FF FF 7F"), {1, 3, 0xFFFFFFFFu}},  // an arc of 32 bits
      {hex("06 03 80 80 29"), {1, 1}},                        // leading 0x80 octets add nothing
  };
  for (const Case& c : cases) {
    ObjId id{};
    // ber_getobj fills a fixed ObjId with room for the given number of arcs. ber_getobjv fills an
    // ObjIdV and returns its arc count, which must match the expected list.
    EXPECT_EQ(readOne(c.in, [&] { ber_getobj(16, &id); }), 0);
    EXPECT_EQ(std::vector<uint32_t>(id.arcs, id.arcs + id.count), c.arcs);
    ObjIdV v{};
    uint32_t n = 0;
    EXPECT_EQ(readOne(c.in, [&] { n = ber_getobjv(&v); }), 0);
    ASSERT_EQ(n, c.arcs.size());
    EXPECT_EQ(std::vector<uint32_t>(v.arcs, v.arcs + v.count), c.arcs);
    aafreeall(aagetlist());
  }
}

// The fixed form refuses empty contents and a cut last sub-identifier with 11, and values too wide
// with 10. Here 90 80 80 80 00 is 1 << 32, 81 80 80 80 80 00 is 1 << 35, and 2B followed by
// fifteen 01 octets makes 17 arcs against room for 16.
TEST_F(BerNumbers, ObjectIdentifierErrors) {
  const ErrorCase fixed[] = {
      {"empty", hex("06 00"), 11},
      {"last sub-identifier cut", hex("06 02 2B 86"), 11},
      {"arc beyond 32 bits", hex("06 06 2B 90 80 80 80 00"), 10},
      {"sub-identifier of 36 bits", hex("06 07 2B 81 80 80 80 80 00"), 10},
      {"more arcs than room", hex("06 10 2B 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01"), 10},
      {"constructed", hex("26 03 06 01 2B"), 20},
  };
  for (const ErrorCase& c : fixed) {
    ObjId id{};
    EXPECT_EQ(readOne(c.in, [&] { ber_getobj(16, &id); }), c.code) << c.what;
    EXPECT_STREQ(aafile, "src/rtp_obji");
  }
  ObjId small{};
  EXPECT_EQ(readOne(hex("06 03 2B 06 01"), [&] { ber_getobj(3, &small); }), 10);
  EXPECT_EQ(aaline, 121u);
  EXPECT_EQ(small.arcs[3], 0u) << "nothing stored beyond the maximum";

  // The variable form reports empty contents and a sub-identifier that never ends with 12, unlike
  // the fixed form's 11, but a cut last sub-identifier still gives 11.
  const ErrorCase variable[] = {
      {"empty", hex("06 00"), 12},
      {"no sub-identifier ends", hex("06 01 81"), 12},
      {"last sub-identifier cut", hex("06 02 2B 86"), 11},
      {"arc beyond 32 bits", hex("06 06 2B 90 80 80 80 00"), 10},
      {"constructed", hex("26 03 06 01 2B"), 20},
  };
  for (const ErrorCase& c : variable) {
    ObjIdV id{};
    EXPECT_EQ(readOne(c.in, [&] { ber_getobjv(&id); }), c.code) << c.what;
  }
  aafreeall(aagetlist());
}

TEST_F(BerNumbers, ObjectIdentifiersAreWrittenInMinimalBase128) {
  struct Case {
    std::vector<uint32_t> arcs;
    Bytes want;
  };
  // Each arc goes out in base 128 with the top bit set on all but its last octet. 113549 is 6 *
  // 16384 + 119 * 128 + 13, giving 86 F7 0D; the first two arcs 2.1 combine to 81, written 51.
  const Case cases[] = {
      {{1, 3, 6, 1}, hex("06 03 2B 06 01")},
      {{2, 919}, hex("06 02 87 67")},
      {{1, 2, 840, 113549}, hex("06 06 2A 86 48 86 F7 0D")},
      {{2, 1, 1}, hex("06 02 51 01")},
      {{0, 0}, hex("06 01 00")},
  };
  for (const Case& c : cases) {
    ObjId id{};
    id.count = static_cast<uint32_t>(c.arcs.size());
    // Four octets per arc, the size of each uint32_t.
    std::memcpy(id.arcs, c.arcs.data(), c.arcs.size() * 4);
    EXPECT_EQ(formatted([&] { return ber_addid(0, 6, ber_addobj(&id)); }), c.want);
    std::vector<uint32_t> arcs = c.arcs;
    // ObjIdV points at arcs it does not hold, so it is given a local copy to point into.
    ObjIdV v{id.count, arcs.data()};
    EXPECT_EQ(formatted([&] { return ber_addid(0, 6, ber_addobjv(&v)); }), c.want);
  }
  // Refused with 12: an arc with its top bit set, a single arc, and kObjIdAbsent as the count.
  ObjId bad{3, {1, 3, 0x80000000u}};
  EXPECT_EQ(formatError([&] { return ber_addobj(&bad); }), 12u) << "negative arc";
  ObjId one{1, {1}};
  EXPECT_EQ(formatError([&] { return ber_addobj(&one); }), 12u) << "a single arc";
  ObjId absent{kObjIdAbsent, {}};
  EXPECT_EQ(formatError([&] { return ber_addobj(&absent); }), 12u) << "absent reference";
}

// ---------------------------------------------------------------------------
// REAL

TEST_F(BerNumbers, RealFormsRead) {
  struct Case {
    const char* what;
    Bytes in;
    double want;
  };
  // In the binary forms the first octet gives the sign (40), the base (bits 30: 2, 8 or 16), a
  // scale factor (bits 0C) and the exponent length (bits 03, where 3 means the next octet holds
  // it). The value is mantissa * 2^scale * base^exponent, so 80 F8 80 is 128 * 2^-8 = 0.5, 84 00
  // 03 is 3 * 2 = 6, and A0 FF 10 is 16 * 16^-1 = 1. Forms 01, 02 and 03 are the decimal NR1, NR2
  // and NR3 texts; empty contents read as zero.
  const Case cases[] = {
      {"empty", hex("09 00"), 0.0},
      {"binary 0.5", hex("09 03 80 F8 80"), 0.5},
      {"binary -1.0", hex("09 03 C0 F9 80"), -1.0},
      {"base 8", hex("09 03 90 01 01"), 8.0},
      {"base 16", hex("09 03 A0 FF 10"), 1.0},
      {"scale factor 1", hex("09 03 84 00 03"), 6.0},
      {"exponent length in the next octet", hex("09 04 83 01 F8 80"), 0.5},
      {"two exponent octets", hex("09 04 81 FF F8 80"), 0.5},
      {"nine mantissa octets", hex("09 0B 80 C0 01 00 00 00 00 00 00 00 00"), 1.0},
      {"leading zero mantissa octets", hex("09 05 80 F8 00 00 80"), 0.5},
      {"NR1 -12", hex("09 04 01") + text("-12"), -12.0},
      {"NR1 with blanks and plus", hex("09 05 01") + text("  +7"), 7.0},
      {"NR2 comma", hex("09 04 02") + text("1,5"), 1.5},
      {"NR2 no integer digits", hex("09 03 02") + text(".5"), 0.5},
      {"NR2 no fraction digits", hex("09 03 02") + text("3."), 3.0},
      {"NR3 -1.5E2", hex("09 07 03") + text("-1.5E2"), -150.0},
      {"NR3 negative exponent", hex("09 08 03") + text("25.0e-1"), 2.5},
      {"NR3 largest scaling", hex("09 08 03") + text("2.0E307"), 2.0e307},
  };
  for (const Case& c : cases) {
    // -99 matches no expected value, so a read that stores nothing fails.
    double v = -99;
    EXPECT_EQ(readOne(c.in, [&] { ber_getdouble(&v); }), 0) << c.what;
    EXPECT_DOUBLE_EQ(v, c.want) << c.what;
  }
  // The one-octet contents 40, 41, 42 and 43 read as plus infinity, minus infinity, NaN and minus
  // zero.
  double v = 0;
  EXPECT_EQ(readOne(hex("09 01 40"), [&] { ber_getdouble(&v); }), 0);
  EXPECT_EQ(v, std::numeric_limits<double>::infinity());
  EXPECT_EQ(readOne(hex("09 01 41"), [&] { ber_getdouble(&v); }), 0);
  EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(readOne(hex("09 01 42"), [&] { ber_getdouble(&v); }), 0);
  EXPECT_TRUE(std::isnan(v));
  v = 0;
  EXPECT_EQ(readOne(hex("09 01 43"), [&] { ber_getdouble(&v); }), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(std::signbit(v)) << "minus zero keeps its sign";
}

TEST_F(BerNumbers, RealErrors) {
  // The long-form length 81 CA gives 202 contents octets: 80, exponent 7F and 200 FF mantissa
  // octets, far more bits than a double holds.
  Bytes longMantissa = hex("09 81 CA 80 7F");
  longMantissa.resize(longMantissa.size() + 200, 0xFF);
  // Malformed encodings give 33 and values out of range give 1. For example, 81 announces two
  // exponent octets but only one is present, which is malformed, while exponent 7F FF with
  // mantissa 01 is 2^32767, which overflows.
  const ErrorCase cases[] = {
      {"special with a second octet", hex("09 02 40 00"), 33},
      {"unknown special", hex("09 01 44"), 33},
      {"minus zero with a second octet", hex("09 02 43 00"), 33},
      {"base code 11", hex("09 03 B0 00 01"), 33},
      {"exponent of five octets", hex("09 08 83 05 00 00 00 00 01 01"), 1},
      {"exponent past the contents", hex("09 02 81 00"), 33},
      {"exponent length 0", hex("09 03 83 00 01"), 33},
      {"mantissa overflows", longMantissa, 1},
      {"exponent overflows", hex("09 04 81 7F FF 01"), 1},
      {"decimal form 4", hex("09 02 04 31"), 33},
      {"NR1 with a point", hex("09 04 01") + text("1.5"), 33},
      {"NR1 without digits", hex("09 02 01") + text("-"), 33},
      {"NR2 without digits", hex("09 02 02") + text("."), 33},
      {"NR2 without a point", hex("09 02 02") + text("1"), 33},
      {"NR2 with an exponent", hex("09 05 02") + text("1.5E"), 33},
      {"NR3 without exponent letter", hex("09 04 03") + text("1.5"), 33},
      {"NR3 without exponent digits", hex("09 05 03") + text("1.5E"), 33},
      {"NR3 with trailing text", hex("09 07 03") + text("1.5E2x"), 33},
      {"NR3 beyond a double", hex("09 08 03") + text("2.0E308"), 1},
      {"NR3 exponent of many digits", hex("09 0E 03") + text("1.0E999999999"), 1},
  };
  for (const ErrorCase& c : cases) {
    double v = 0;
    EXPECT_EQ(readOne(c.in, [&] { ber_getdouble(&v); }), c.code) << c.what;
    EXPECT_STREQ(aafile, "src/rtp_real") << c.what;
  }
  // The length 82 01 5F is 351: the NR1 form octet and 350 nines, an integer part the reader
  // refuses with 1.
  Bytes digits = hex("09 82 01 5F 01");
  digits.resize(digits.size() + 350, '9');
  double v = 0;
  EXPECT_EQ(readOne(digits, [&] { ber_getdouble(&v); }), 1) << "integer part beyond the limit";
  EXPECT_EQ(aaline, 338u);
}

TEST_F(BerNumbers, DecimalScalingStopsAtZero) {
  // Without the stop these take a billion steps each.
  for (const char* s : {"1.0E-999999999", "0.0E999999999", "-0.5E-99999999999999999999"}) {
    const std::string t(s);
    double v = 1;
    // Each text is wrapped as form 03 with a one-octet length of its size plus the form octet; the
    // longest text, 26 characters, stays below 128.
    EXPECT_EQ(readOne(hex("09") + Bytes{static_cast<uint8_t>(t.size() + 1), 0x03} + text(t),
                      [&] { ber_getdouble(&v); }),
              0)
        << s;
    EXPECT_EQ(v, 0.0) << s;
  }
}

// The writer uses base 2 with a one-octet exponent and shifts the mantissa until its first octet
// has the top bit set: 3.0 is C0 (192) * 2^-6, and 256 is 80 * 2^1. Plus zero is written as empty
// contents and minus zero as 43.
TEST_F(BerNumbers, RealsAreWrittenInBaseTwo) {
  struct Case {
    double v;
    Bytes want;
  };
  const Case cases[] = {
      {0.5, hex("09 03 80 F8 80")},
      {-1.0, hex("09 03 C0 F9 80")},
      {1.0, hex("09 03 80 F9 80")},
      {3.0, hex("09 03 80 FA C0")},
      {0.0, hex("09 00")},
      {-0.0, hex("09 01 43")},
      {std::numeric_limits<double>::infinity(), hex("09 01 40")},
      {-std::numeric_limits<double>::infinity(), hex("09 01 41")},
      {std::numeric_limits<double>::quiet_NaN(), hex("09 01 42")},
      {256.0, hex("09 03 80 01 80")},
  };
  for (const Case& c : cases) EXPECT_EQ(formatted([&] { return ber_addid(0, 9, ber_adddouble(c.v)); }), c.want) << c.v;
}

// The values include subnormals and the largest double, and each must come back bit-equal, with no
// tolerance.
TEST_F(BerNumbers, RealsReadBackExactly) {
  const double values[] = {0.1, -123.456, 1e-310, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(), 6.02214076e23, -2.5};
  for (double x : values) {
    const Bytes enc = formatted([&] { return ber_addid(0, 9, ber_adddouble(x)); });
    ASSERT_FALSE(enc.empty());
    double back = 0;
    EXPECT_EQ(readOne(enc, [&] { ber_getdouble(&back); }), 0) << x;
    EXPECT_EQ(back, x);
  }
  // Minus zero compares equal to plus zero: its sign is what must survive.
  const Bytes enc = formatted([&] { return ber_addid(0, 9, ber_adddouble(-0.0)); });
  double back = 1;
  EXPECT_EQ(readOne(enc, [&] { ber_getdouble(&back); }), 0);
  EXPECT_TRUE(back == 0.0 && std::signbit(back));
}

}  // namespace
