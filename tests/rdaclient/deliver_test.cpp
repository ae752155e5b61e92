// The readers of text, binary, variant and array values: a value read in
// pieces by repeated SQLGetData calls (rda_cliGetCol) after a fetch made it
// current, each read's bytes, indicator and result; and what a buffer too
// small for even a terminator receives.
#include "src/rdaclient/rdacli_deliver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "rdaclient/fetch_fixture.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_fetch.h"
#include "support/cli_diag.h"
#include "support/locale.h"

namespace {

// What one read must leave.
enum class Show { Text, Wide, Bytes, Untouched };
// Expectation for one rda_cliGetCol call. Cases list one Read per call in order, and a value cut
// across pieces needs one entry per piece.
struct Read {
  std::string out;  // Text, Wide (as UTF-8), Bytes: what the buffer holds
  // Bytes still to deliver before this read, counted in the target type. For "abc" as wide text
  // the reads give 12, 8 and 4 because each character takes four bytes there.
  int64_t ind;
  // Compared with the call's result: 0 ends the value, 1 marks a cut or a warning, 100 means
  // nothing is left, and -1 is an error.
  int32_t rc;
  Show show = Show::Text;
  // Checked only when rc is 1. "wide text a Latin-1 locale cannot narrow, in pieces" overrides it
  // with 01000 for the piece holding the substituted '?'.
  std::string state = "01004";  // the warning of a read that answers 1
};
// Read after the value is used up: rc 100 (SQL_NO_DATA). Check then only asserts the buffer was
// left untouched, so out and ind are ignored.
Read done() { return Read{"", 0, 100}; }

// One scenario: a column descriptor, the row value to put in it, and the C type, buffer length and
// reads that SQLGetData should produce.
struct Case {
  const char* name;
  // Builds the single column's descriptor in the fixture's message tree.
  std::function<Descr*(XmTree*)> column;
  // Appends the row's value, sometimes in several parts, through the fixture's add helpers.
  std::function<void(FetchTest*, RDASQLValList*)> value;
  int16_t cType;
  // Passed unchanged as the buffer length. The guarded buffer gets zero bytes when this is zero or
  // negative.
  int64_t bufLen;
  std::vector<Read> reads;
  const char* locale = "C.UTF-8";
  // Copied into the connection before the fetch and put back to 0 after the reads.
  uint32_t mapNarrow = 0;  // MapDefaultWcharAsChar
};

// Concatenates runs of repeated bytes. For example {{32000, '\1'}, {18000, '\2'}} gives a
// 50000-byte string.
std::string runOf(std::initializer_list<std::pair<size_t, char>> runs) {
  std::string out;
  for (const auto& [n, c] : runs) out.append(n, c);
  return out;
}

// Runs each Case through locale setup, one fetch and a sequence of guarded reads.
class Readers : public FetchTest {
 protected:
  // The connection's mapping flag is reset at the end so the next case in the same loop starts
  // from 0.
  void check(const Case& k) {
    SCOPED_TRACE(k.name);
    const std::string name = k.locale;
    // de_DE.* are compiled for the test; the others are the C library's own.
    std::unique_ptr<PrivateLocale> compiled;
    std::unique_ptr<LocaleGuard> builtin;
    // rfind at position 0 is a prefix test. A missing compiled locale prints a skip line and
    // returns before any connection state changes.
    if (name.rfind("de_DE", 0) == 0) {
      compiled = std::make_unique<PrivateLocale>(name);
      if (!compiled->ok()) {
        std::cout << "[  SKIPPED ] " << k.name << ": locale " << name << " cannot be made here\n";
        return;
      }
    } else {
      builtin = std::make_unique<LocaleGuard>(k.locale);
      ASSERT_TRUE(builtin->ok()) << k.locale;
    }
    // Set before receive and fetch so the SQL_C_DEFAULT cases see the mapping when the value is
    // read.
    conn.mapDefaultWcharAsChar = k.mapNarrow;
    RDASQLValList* r = row();
    k.value(this, r);
    // Delivers a result set of one column and one row. The fetch then makes that row current for
    // rda_cliGetCol.
    receive({k.column(msg)}, {r});
    ASSERT_EQ(rda_cliFetch(&stmt), 0) << lastDiag(stmt.errors).message;
    // A non-positive bufLen gives an empty buffer, so any write is caught by the guard check.
    GuardedBuffer buf(k.bufLen > 0 ? static_cast<size_t>(k.bufLen) : 0);
    for (size_t i = 0; i < k.reads.size(); ++i) {
      const Read& want = k.reads[i];
      SCOPED_TRACE("read " + std::to_string(i + 1));
      // Refilled before every read so that each read's bytes and the untouched check reflect this
      // call alone.
      buf.reset();
      // Sentinel value. The "too short wide text" case expects -77 back, proving an error leaves
      // the indicator unwritten.
      int64_t ind = -77;
      const int32_t rc = rda_cliGetCol(&stmt, 1, k.cType, buf.data(), k.bufLen, &ind);
      EXPECT_EQ(rc, want.rc) << lastDiag(stmt.errors).message;
      EXPECT_TRUE(buf.guardsIntact());
      // A no-data read must not write the buffer. Its indicator is not checked.
      if (want.rc == 100) {
        EXPECT_TRUE(buf.untouched());
        continue;
      }
      EXPECT_EQ(ind, want.ind);
      // The diagnostic state is compared only for reads answering 1. Other results leave the last
      // diagnostic unchecked.
      if (want.rc == 1) {
        EXPECT_EQ(lastDiag(stmt.errors).state, want.state);
      }
      switch (want.show) {
        case Show::Text: EXPECT_EQ(buf.text(), want.out); break;
        // The wide buffer is turned to UTF-8 so expectations can be written as narrow UTF-8
        // strings.
        case Show::Wide: EXPECT_EQ(utf8(buf.wide().c_str()), want.out); break;
        // Binary output has no terminator, so exactly out.size() bytes are compared. Expectations
        // may include the guard's 0xAB past the data.
        case Show::Bytes: EXPECT_EQ(buf.bytes(want.out.size()), want.out); break;
        case Show::Untouched: EXPECT_TRUE(buf.untouched()); break;
      }
    }
    // Not reached after a failed ASSERT in this function. In that case the next case runs with
    // whatever mapping this one set.
    conn.mapDefaultWcharAsChar = 0;
  }
};

Descr* varcharCol(XmTree* t) { return rda_createXOPENVarCharType(t, 1, "V", nullptr, 20); }
Descr* wvarcharCol(XmTree* t) { return rda_createXOPENWVarCharType(t, 1, "W", nullptr, 20); }
Descr* wcharCol(XmTree* t) { return rda_createXOPENWCharType(t, 1, "W", nullptr, 20, 0); }
Descr* varbinaryCol(XmTree* t) { return rda_createXOPENBitVaryingType(t, 1, "B", 100); }
// Made like varbinaryCol but larger and with a changed number field, for values added in several
// parts.
Descr* longBinaryCol(XmTree* t) {
  Descr* d = rda_createXOPENBitVaryingType(t, 1, "B", 100000);
  d->number = 4;  // long
  return d;
}
Descr* integerCol(XmTree* t) { return rda_createXOPENIntegerType(t, 1, "I", 10, 1); }
Descr* timestampCol(XmTree* t) { return rda_createXOPENDateTimeType(t, 1, "T", 3, nullptr); }

auto text(std::string s) {
  return [s](FetchTest* f, RDASQLValList* r) { f->addText(r, s); };
}
auto wide(std::wstring s) {
  return [s](FetchTest* f, RDASQLValList* r) { f->addWide(r, s.c_str()); };
}
auto bytes(std::string s) {
  return [s](FetchTest* f, RDASQLValList* r) { f->addBytes(r, s); };
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Three bytes that the hex cases expect as "ab01ff": six characters, or 24 bytes as four-byte wide
// characters.
const std::string kThree = "\xAB\x01\xFF";

TEST_F(Readers, ValuesReadInPieces) {
  const Case cases[] = {
      {"VARCHAR into 3 bytes", varcharCol, text("abc"), RDA_CLI_C_CHAR, 3,
       {{"ab", 3, 1}, {"c", 1, 0}, done()}},
      // Binary output has no terminator (the buffer's fourth byte keeps the
      // guard's 0xAB): each piece fills the whole buffer.
      {"VARCHAR as binary", varcharCol, text("abc"), RDA_CLI_C_BINARY, 8,
       {{"abc\xAB", 3, 0, Show::Bytes}, done()}},
      {"VARCHAR as binary in pieces", varcharCol, text("abc"), RDA_CLI_C_BINARY, 2,
       {{"ab", 3, 1, Show::Bytes}, {"c\xAB", 1, 0, Show::Bytes}, done()}},
      {"VARCHAR as binary into 1 byte", varcharCol, text("abc"), RDA_CLI_C_BINARY, 1,
       {{"a", 3, 1, Show::Bytes}, {"b", 2, 1, Show::Bytes}, {"c", 1, 0, Show::Bytes}, done()}},
      {"long binary of three parts read with 50,000 bytes", longBinaryCol,
       [](FetchTest* f, RDASQLValList* r) {
         // The three parts total 64010 bytes. A 50000-byte read takes all 32000 ones and 18000
         // twos, leaving 14000 twos and 10 threes (indicator 14010).
         f->addBits(r, 32000, 1);
         f->addBits(r, 32000, 2);
         f->addBits(r, 10, 3);
       },
       RDA_CLI_C_BINARY, 50000,
       {{runOf({{32000, '\1'}, {18000, '\2'}}), 64010, 1, Show::Bytes},
        {runOf({{14000, '\2'}, {10, '\3'}}), 14010, 0, Show::Bytes},
        done()}},
      {"binary in pieces", varbinaryCol, bytes(kThree), RDA_CLI_C_BINARY, 2,
       {{"\xAB\x01", 3, 1, Show::Bytes}, {"\xFF", 1, 0, Show::Bytes}, done()}},
      {"binary as hex text", varbinaryCol, bytes(kThree), RDA_CLI_C_CHAR, 64, {{"ab01ff", 6, 0}, done()}},
      {"binary as hex text in pieces", varbinaryCol, bytes(kThree), RDA_CLI_C_CHAR, 4,
       {{"ab", 6, 1}, {"01", 4, 1}, {"ff", 2, 0}, done()}},
      {"binary as wide hex", varbinaryCol, bytes(kThree), RDA_CLI_C_WCHAR, 64, {{"ab01ff", 24, 0, Show::Wide}, done()}},
      {"binary as wide hex in pieces", varbinaryCol, bytes(kThree), RDA_CLI_C_WCHAR, 12,
       {{"ab", 24, 1, Show::Wide}, {"01", 16, 1, Show::Wide}, {"ff", 8, 0, Show::Wide}, done()}},
      {"long binary as hex over its parts", longBinaryCol,
       [](FetchTest* f, RDASQLValList* r) {
         // 32001 bytes give 64002 hex digits. The 64003-byte buffer holds them plus the NUL, and
         // the last two digits come from the second part.
         f->addBits(r, 32000, 0x0F);
         f->addBits(r, 1, 0xF0);
       },
       RDA_CLI_C_CHAR, 64003, {{repeat("0f", 32000) + "f0", 64002, 0}, done()}},
      {"text as wide text in pieces", varcharCol, text("abc"), RDA_CLI_C_WCHAR, 8,
       {{"a", 12, 1, Show::Wide}, {"b", 8, 1, Show::Wide}, {"c", 4, 0, Show::Wide}, done()}},
      {"UTF-8 text as wide text", varcharCol, text("h\xC3\xA9"), RDA_CLI_C_WCHAR, 64,
       {{"h\xC3\xA9", 8, 0, Show::Wide}, done()}},
      {"bytes the locale cannot widen are Latin-1", varcharCol, text("\xE9t\xE9"),
       RDA_CLI_C_WCHAR, 64, {{"\xC3\xA9t\xC3\xA9", 12, 0, Show::Wide}, done()}},
      // The server returns UTF-8 as the client sent it: decoded as UTF-8
      // whatever the locale; other bytes through the locale.
      {"UTF-8 text as wide text in the C locale", varcharCol, text("h\xC3\xA9\xF0\x9F\x98\x80"), RDA_CLI_C_WCHAR,
       64, {{"h\xC3\xA9\xF0\x9F\x98\x80", 12, 0, Show::Wide}, done()}, "C"},
      {"bytes that form no UTF-8 in the C locale", varcharCol, text("\xE9t\xF0\x9F"), RDA_CLI_C_WCHAR, 64,
       {{"\xC3\xA9t\xC3\xB0\xC2\x9F", 16, 0, Show::Wide}, done()}, "C"},
      {"UTF-8 text as wide text in a Latin-1 locale", varcharCol, text("caf\xC3\xA9"), RDA_CLI_C_WCHAR, 64,
       {{"caf\xC3\xA9", 16, 0, Show::Wide}, done()}, "de_DE.ISO-8859-1"},
      {"Latin-1 text through a Latin-1 locale", varcharCol, text("caf\xE9"), RDA_CLI_C_WCHAR, 64,
       {{"caf\xC3\xA9", 16, 0, Show::Wide}, done()}, "de_DE.ISO-8859-1"},
      // An empty text is terminated (the buffer held something before).
      {"an empty text as wide text is terminated", varcharCol, text(""), RDA_CLI_C_WCHAR, 8,
       {{"", 0, 0, Show::Wide}, done()}},
      {"wide text in pieces", wvarcharCol, wide(L"\u00e9\u20ac"), RDA_CLI_C_WCHAR, 8,
       {{"\xC3\xA9", 8, 1, Show::Wide}, {"\xE2\x82\xAC", 4, 0, Show::Wide}, done()}},
      {"wide text narrowed to UTF-8 in the C locale", wvarcharCol, wide(L"\u00e9\U0001F600"), RDA_CLI_C_CHAR, 8,
       {{"\xC3\xA9\xF0\x9F\x98\x80", 6, 0}, done()}, "C"},
      {"wide text narrowed through a Latin-1 locale", wvarcharCol, wide(L"caf\u00e9"), RDA_CLI_C_CHAR, 8,
       {{"caf\xE9", 4, 0}, done()}, "de_DE.ISO-8859-1"},
      // A character the locale lacks is written as '?'. SQLGetData tells it
      // (01000) only beside a cut: the piece that ends the value answers
      // SQL_SUCCESS, as applications take SQL_SUCCESS_WITH_INFO from
      // SQLGetData for a cut.
      {"wide text a Latin-1 locale cannot narrow", wvarcharCol, wide(L"caf\u00e9 \u20ac\U0001F600"), RDA_CLI_C_CHAR,
       16, {{"caf\xE9 ??", 7, 0}, done()}, "de_DE.ISO-8859-1"},
      {"wide text a Latin-1 locale cannot narrow, in pieces", wvarcharCol, wide(L"a\u20acb"), RDA_CLI_C_CHAR, 2,
       {{"a", 3, 1}, {"?", 2, 1, Show::Text, "01000"}, {"b", 1, 0}, done()}, "de_DE.ISO-8859-1"},
      // The server's UTF-8 in the application's code set, as wide values.
      {"UTF-8 text read through a Latin-1 locale", varcharCol, text("caf\xC3\xA9"), RDA_CLI_C_CHAR, 64,
       {{"caf\xE9", 4, 0}, done()}, "de_DE.ISO-8859-1"},
      {"UTF-8 text read through a Latin-1 locale in pieces", varcharCol, text("\xC3\xA9\xC3\xA9x"), RDA_CLI_C_CHAR, 2,
       {{"\xE9", 3, 1}, {"\xE9", 2, 1}, {"x", 1, 0}, done()}, "de_DE.ISO-8859-1"},
      {"UTF-8 text a Latin-1 locale cannot hold", varcharCol, text("\xE2\x82\xAC" "1"), RDA_CLI_C_CHAR, 64,
       {{"?1", 2, 0}, done()}, "de_DE.ISO-8859-1"},
      {"UTF-8 text as binary through a Latin-1 locale", varcharCol, text("caf\xC3\xA9"), RDA_CLI_C_BINARY, 5,
       {{"caf\xC3\xA9", 5, 0, Show::Bytes}, done()}, "de_DE.ISO-8859-1"},
      // Each piece fills the buffer up to its NUL, a character's bytes
      // going over two pieces where they must.
      {"wide text narrowed in pieces", wvarcharCol, wide(L"\u00e9\u20acx"), RDA_CLI_C_CHAR, 4,
       {{"\xC3\xA9\xE2", 6, 1}, {"\x82\xACx", 3, 0}, done()}},
      {"wide text narrowed into 2 bytes", wvarcharCol, wide(L"\u00e9\u20acx"), RDA_CLI_C_CHAR, 2,
       {{"\xC3", 6, 1}, {"\xA9", 5, 1}, {"\xE2", 4, 1}, {"\x82", 3, 1}, {"\xAC", 2, 1}, {"x", 1, 0}, done()}},
      {"wide text into 1 byte: the NUL alone", wvarcharCol, wide(L"ab"), RDA_CLI_C_CHAR, 1, {{"", 2, 1}}},
      {"SQL_C_DEFAULT on WCHAR reads wide text", wcharCol, wide(L"ab"), RDA_CLI_C_DEFAULT, 64,
       {{"ab", 8, 0, Show::Wide}, done()}},
      {"SQL_C_DEFAULT on WCHAR mapped to narrow", wcharCol, wide(L"ab"), RDA_CLI_C_DEFAULT, 64, {{"ab", 2, 0}, done()},
       "C.UTF-8", 1},
      {"integer as wide text", integerCol, [](FetchTest* f, RDASQLValList* r) { f->addInt(r, 12345); }, RDA_CLI_C_WCHAR,
       24, {{"12345", 20, 0, Show::Wide}, done()}},
      // Too few characters for its digits: 22003, nothing written (as in
      // 8-bit text).
      {"integer as too short wide text", integerCol, [](FetchTest* f, RDASQLValList* r) { f->addInt(r, 12345); },
       RDA_CLI_C_WCHAR, 12, {{"", -77, -1, Show::Untouched}}},
      {"timestamp as wide text", timestampCol, [](FetchTest* f, RDASQLValList* r) {
         f->addText(r, "2024-02-29 13:45:01", RDA_SQLVAL_DATETIME);
       },
       RDA_CLI_C_WCHAR, 128, {{"2024-02-29 13:45:01", 76, 0, Show::Wide}, done()}},
      {"double as wide text", [](XmTree* t) { return rda_createXOPENDoublePrecisionType(t, 1, "D", 15, 0); },
       [](FetchTest* f, RDASQLValList* r) { f->addDouble(r, 2.5); }, RDA_CLI_C_WCHAR, 64,
       {{"2.5", 12, 0, Show::Wide}, done()}},
  };
  // All cases share one fixture instance in order. An ASSERT failing inside check returns from
  // that case only, and the loop continues.
  for (const Case& k : cases) check(k);
}

// A buffer without room for a terminator receives nothing: the indicator
// says how much is left, the value stays to be read.
TEST_F(Readers, BuffersWithoutRoomForATerminatorReceiveNothing) {
  // Each read here must leave the value unread. The two identical reads in "text, no bytes" and
  // "binary, no bytes" show nothing was consumed. A one-byte buffer holds only the NUL, checked as
  // empty text with the full length still reported.
  const Case cases[] = {
      {"text, no bytes", varcharCol, text("abc"), RDA_CLI_C_CHAR, 0,
       {{"", 3, 1, Show::Untouched}, {"", 3, 1, Show::Untouched}}},
      {"text, a byte", varcharCol, text("abc"), RDA_CLI_C_CHAR, 1, {{"", 3, 1}}},
      {"wide text, 3 bytes", wvarcharCol, wide(L"ab"), RDA_CLI_C_WCHAR, 3, {{"", 8, 1, Show::Untouched}}},
      {"wide text narrowed, no bytes", wvarcharCol, wide(L"ab"), RDA_CLI_C_CHAR, 0, {{"", 2, 1, Show::Untouched}}},
      {"text widened, 3 bytes", varcharCol, text("ab"), RDA_CLI_C_WCHAR, 3,
       {{"", 8, 1, Show::Untouched}}},
      {"binary as hex, no bytes", varbinaryCol, bytes(kThree), RDA_CLI_C_CHAR, 0, {{"", 6, 1, Show::Untouched}}},
      {"binary as hex, a byte", varbinaryCol, bytes(kThree), RDA_CLI_C_CHAR, 1, {{"", 6, 1}}},
      {"binary as wide hex, 3 bytes", varbinaryCol, bytes(kThree), RDA_CLI_C_WCHAR, 3, {{"", 24, 1, Show::Untouched}}},
      {"binary, no bytes", varbinaryCol, bytes(kThree), RDA_CLI_C_BINARY, 0,
       {{"", 3, 1, Show::Untouched}, {"", 3, 1, Show::Untouched}}},
  };
  for (const Case& k : cases) check(k);
}

// Checks the hex converters directly, outside any fetch.
TEST(HexText, TwoLowerCaseDigitsPerByteAndATerminator) {
  const uint8_t in[] = {0x00, 0x9A, 0xFF, 0x10};
  char text[9];
  std::memset(text, '#', sizeof text);
  cvrtBin2Hex(text, in, 4);
  // Four bytes give eight digits plus the NUL, nine in all. Filling with '#' beforehand makes a
  // missing terminator show up in the comparison.
  EXPECT_EQ(std::string(text, 9), std::string("009aff10\0", 9));
  wchar_t wide[9];
  cvrtBin2WHex(wide, in, 4);
  EXPECT_EQ(std::wstring(wide, 9), std::wstring(L"009aff10\0", 9));
}

}  // namespace
