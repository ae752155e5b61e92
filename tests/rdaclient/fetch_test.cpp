// The fetch on rows made in memory and fed to the confirm's handlers: its
// preconditions, rows into bound columns, long binary values over their
// parts, array and variant columns, the output values of a call, and its
// trace lines. (What it asks of the server runs end to end against rdapeer
// in test_integration.)
#include "src/rdaclient/rdacli_fetch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rdaclient/fetch_fixture.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_cvrt.h"
#include "src/rdaclient/rdacli_param.h"
#include "src/rdaclient/rdacli_sql.h"
#include "support/cli_diag.h"
#include "support/trace_capture.h"

namespace {

// Sets bit 2 of the descriptor's mask, which these tests use to make a column an array, and hands
// the descriptor back so it can wrap a constructor inline.
Descr* arrayOf(Descr* d) {
  d->mask |= 1u << 2;
  return d;
}

TEST_F(FetchTest, PreconditionsInTheirOrder) {
  RDASQLValList* r = row();
  addInt(r, 1);
  // One integer column and one row, so only the spoiled precondition can make the fetch fail.
  receive({integer()}, {r});
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string message;
  };
  // Listed in the order the fetch checks them; "no columns" must stay last, since freeing the
  // columns is not undone at the top of the loop.
  const Case cases[] = {
      {"no transaction", [&] { conn.state &= ~RDA_CLI_ST_TRANSACTION; },
       "Transaction rollback - Statement completion unknown - Transaction is not open"},
      {"no cursor", [&] { stmt.state &= ~RDA_CLI_STMT_CURSOR_OPEN; }, "Invalid cursor state - Cursor is not open"},
      {"no columns", [&] { RDA_cliFreeCols(&stmt); },
       "Dynamic SQL error - Invalid descriptor count - There are no columns to be fetched"},
  };
  for (const Case& c : cases) {
    // Transaction and cursor are restored before each case, so only one precondition is broken at
    // a time.
    conn.state |= RDA_CLI_ST_TRANSACTION;
    stmt.state |= RDA_CLI_STMT_CURSOR_OPEN;
    c.spoil();
    for (auto fetch : {rda_cliFetch, rda_cliFetchReturnVal}) {
      EXPECT_EQ(fetch(&stmt), -1) << c.name;
      // Each call starts from an empty error list, so the count is 1 for both functions.
      ASSERT_EQ(stmt.errors.count, 1u) << c.name;
      EXPECT_EQ(lastDiag(stmt.errors).message, c.message);
    }
  }
  // A null handle, or a connection passed where a statement is expected, gives -2.
  EXPECT_EQ(rda_cliFetch(nullptr), -2);
  EXPECT_EQ(rda_cliFetchReturnVal(reinterpret_cast<RDA_CliHSTMT*>(&conn)), -2);
}

TEST_F(FetchTest, RowsIntoBoundColumnsThenNoData) {
  RDASQLValList* r1 = row();
  addInt(r1, 7);
  addText(r1, "ab");
  addInt(r1, 70);
  RDASQLValList* r2 = row();
  addNull(r2);
  addText(r2, "abcdef");
  addInt(r2, 71);
  receive({integer(), varchar(), integer()}, {r1, r2});
  int32_t a = 0;
  char b[4];
  int64_t aInd = 0, bInd = 0;
  ASSERT_EQ(rda_cliBindCol(&stmt, 1, RDA_CLI_C_LONG, &a, 4, &aInd), 0);
  ASSERT_EQ(rda_cliBindCol(&stmt, 2, RDA_CLI_C_CHAR, b, sizeof b, &bInd), 0);
  // Set to show that a successful fetch resets it to 0.
  stmt.lastGetDataCol = 3;

  EXPECT_EQ(rda_cliFetch(&stmt), 0);
  EXPECT_EQ(a, 7);
  // The indicator of a bound INTEGER is its byte size, 4.
  EXPECT_EQ(aInd, 4);
  EXPECT_STREQ(b, "ab");
  // The length of "ab" without its NUL.
  EXPECT_EQ(bInd, 2);
  EXPECT_EQ(stmt.fetchState, 1u);
  EXPECT_EQ(stmt.lastGetDataCol, 0);
  int32_t c = 0;
  int64_t cInd = 0;
  // Column 3 is unbound, so its value is read after the fetch with rda_cliGetCol.
  EXPECT_EQ(rda_cliGetCol(&stmt, 3, RDA_CLI_C_LONG, &c, 4, &cInd), 0);
  EXPECT_EQ(c, 70);

  // A bound text cut to its buffer: the row answers 1 with 01004.
  EXPECT_EQ(rda_cliFetch(&stmt), 1);
  EXPECT_EQ(lastDiag(stmt.errors).state, "01004");
  // The NULL in column 1 shows as indicator -1.
  EXPECT_EQ(aInd, -1);
  // b has four bytes, for three characters and the NUL; bInd reports all six characters of
  // "abcdef".
  EXPECT_STREQ(b, "abc");
  EXPECT_EQ(bInd, 6);
  EXPECT_EQ(rda_cliGetCol(&stmt, 3, RDA_CLI_C_LONG, &c, 4, &cInd), 0);
  EXPECT_EQ(c, 71);

  // The end of the data, and again.
  for (int i = 0; i < 2; ++i) {
    // Repeated past the end, the fetch answers 100 with no diagnostic.
    EXPECT_EQ(rda_cliFetch(&stmt), 100);
    EXPECT_EQ(stmt.errors.count, 0u);
  }
}

TEST_F(FetchTest, ALongBinaryValueIsOneValueWhosePartsTheNextFetchDrops) {
  // Captures the trace, so the fetch's line on the value's parts can be checked.
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 128}});
  RDASQLValList* r1 = row();
  // Parts of 32000, 32000 and 6000 octets, 70000 in all; the fill bytes 1, 2 and 3 mark where each
  // part lands in the buffer.
  addBits(r1, 32000, 1);
  addBits(r1, 32000, 2);
  addBits(r1, 6000, 3);
  addInt(r1, 1);
  RDASQLValList* r2 = row();
  addBits(r2, 10, 4);
  addInt(r2, 2);
  receive({binary(), integer()}, {r1, r2});
  GuardedBuffer buf(100000);
  int64_t ind = 0;
  int32_t n = 0;
  ASSERT_EQ(rda_cliBindCol(&stmt, 1, RDA_CLI_C_BINARY, buf.data(), 100000, &ind), 0);
  ASSERT_EQ(rda_cliBindCol(&stmt, 2, RDA_CLI_C_LONG, &n, 4, nullptr), 0);

  EXPECT_EQ(rda_cliFetch(&stmt), 0) << lastDiag(stmt.errors).message;
  EXPECT_EQ(ind, 70000);
  // extraParts counts the parts after the first: two here, which the trace line also reports.
  EXPECT_EQ(column(1)->totalLen, 70000u);
  EXPECT_EQ(column(1)->extraParts, 2);
  // Byte 32000 begins the second part and byte 69999 is the last of the third, so the parts were
  // joined in order.
  EXPECT_EQ(*buf.at(0), 1);
  EXPECT_EQ(*buf.at(32000), 2);
  EXPECT_EQ(*buf.at(69999), 3);
  EXPECT_TRUE(buf.guardsIntact());
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(trace.contains("rda_cliFetch(): Total items in value <2> total bytes in column is 70000"));
  EXPECT_EQ(column(1)->values.count, 3u) << "the parts and the next row's value";

  EXPECT_EQ(rda_cliFetch(&stmt), 0);
  // The 10-octet value of row 2, read whole after the first row's parts were dropped.
  EXPECT_EQ(ind, 10);
  EXPECT_EQ(*buf.at(0), 4);
  EXPECT_EQ(n, 2) << "the next row's values line up";
  EXPECT_EQ(column(1)->values.count, 0u);
  EXPECT_EQ(rda_cliFetch(&stmt), 100);
}

TEST_F(FetchTest, AValueEndsWhereTheReceivedPartsEnd) {
  // A last part of exactly 32000 octets with nothing after it.
  RDASQLValList* r = row();
  addBits(r, 32000, 1);
  addBits(r, 32000, 2);
  receive({binary()}, {r});
  RDA_CliCol* col = column(1);
  // A last part of exactly 32000 is stored with an empty part after it; removing that part leaves
  // the queue ending on a full part.
  ASSERT_EQ(col->values.count, 3u) << "ended with an empty part when stored";
  RdaCliLink* empty = col->values.head.prev;
  RDA_cliRingRemove(&col->values, empty);

  ASSERT_EQ(rda_cliFetch(&stmt), 0);
  // Two parts of 32000, the second counted as one extra part.
  EXPECT_EQ(col->totalLen, 64000u);
  EXPECT_EQ(col->extraParts, 1);
  GuardedBuffer buf(70000);
  int64_t ind = 0;
  EXPECT_EQ(rda_cliGetCol(&stmt, 1, RDA_CLI_C_BINARY, buf.data(), 70000, &ind), 0);
  EXPECT_EQ(ind, 64000);
  EXPECT_EQ(*buf.at(63999), 2);
  // untouched() false shows the value was written; guardsIntact() shows nothing went past 70000.
  EXPECT_TRUE(buf.untouched() == false && buf.guardsIntact());
  // A count of parts beyond the queue takes what is there and no more.
  col->extraParts = 5;
  col->partsTaken = 0;
  // The first further call returns 0 and every later one 100, so reading stops at the end of the
  // queue rather than at extraParts.
  EXPECT_EQ(rda_cliFetchNextPartOfColumnValue(&stmt, &col->bind, col), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rda_cliFetchNextPartOfColumnValue(&stmt, &col->bind, col), 100);
  // Cleared again before the test ends.
  col->extraParts = 0;
}

// The block of an array value: a 32-bit count, a pointer per element from
// byte 4 on, the elements from byte (count + 1) x 8 on.
struct ArrayBlock {
  // Start of a block, as handed out through a bound C_ARRAY column.
  const uint8_t* block = nullptr;
  // Read with memcpy, so no aligned 32-bit load is needed at the block's start.
  uint32_t count() const {
    uint32_t n;
    std::memcpy(&n, block, 4);
    return n;
  }
  // Slot i lies at byte 4 + 8 × i, so slot 2 is at byte 20; a NULL element has a null pointer.
  const uint8_t* element(uint32_t i) const {
    const uint8_t* p;
    std::memcpy(&p, block + 4 + 8 * i, 8);
    return p;
  }
  // Byte distance from the block's start, e.g. 32 for the first element of a three-element block:
  // (3 + 1) × 8.
  ptrdiff_t offset(uint32_t i) const { return element(i) - block; }
  // Reads a 4-byte integer element in place.
  int32_t integer(uint32_t i) const {
    int32_t v;
    std::memcpy(&v, element(i), 4);
    return v;
  }
};

TEST_F(FetchTest, AnArrayColumnGivesABlockAndItsElementsGoWithTheirRow) {
  // Each row holds the id, then the array's element count, then its elements; row 1 has three: 10,
  // NULL and 30.
  RDASQLValList* r1 = row();
  addInt(r1, 1);
  for (int v : {3, 10}) addInt(r1, v);
  addNull(r1);
  addInt(r1, 30);
  RDASQLValList* r2 = row();
  addInt(r2, 2);
  for (int v : {1, 40}) addInt(r2, v);
  RDASQLValList* r3 = row();
  addInt(r3, 3);
  addNull(r3);
  receive({integer(), arrayOf(integer("A"))}, {r1, r2, r3});
  void* block = nullptr;
  int64_t ind = 0;
  int32_t id = 0;
  ASSERT_EQ(rda_cliBindCol(&stmt, 1, RDA_CLI_C_LONG, &id, 4, nullptr), 0);
  // The bound buffer takes one pointer, 8 bytes, to the block the fetch allocates.
  ASSERT_EQ(rda_cliBindCol(&stmt, 2, RDA_CLI_C_ARRAY, &block, 8, &ind), 0);

  ASSERT_EQ(rda_cliFetch(&stmt), 0) << lastDiag(stmt.errors).message;
  EXPECT_EQ(id, 1);
  // The indicator is the size of the pointer written, 8.
  EXPECT_EQ(ind, 8);
  ArrayBlock a{static_cast<const uint8_t*>(block)};
  ASSERT_EQ(a.count(), 3u);
  EXPECT_EQ(a.offset(0), 32);
  EXPECT_EQ(a.integer(0), 10);
  // The NULL element takes no space: the third element starts at 36, right after the 4 bytes of
  // the first.
  EXPECT_EQ(a.element(1), nullptr) << "a NULL element";
  EXPECT_EQ(a.offset(2), 36);
  EXPECT_EQ(a.integer(2), 30);
  // The block belongs to the caller, who frees it with std::free.
  std::free(block);

  ASSERT_EQ(rda_cliFetch(&stmt), 0) << lastDiag(stmt.errors).message;
  // Row 2 got id 2, so the elements of row 1 did not spill into it.
  EXPECT_EQ(id, 2) << "the elements went with their row";
  a = ArrayBlock{static_cast<const uint8_t*>(block)};
  ASSERT_EQ(a.count(), 1u);
  EXPECT_EQ(a.integer(0), 40);
  std::free(block);

  // Cleared before the row whose array is NULL.
  block = nullptr;
  ASSERT_EQ(rda_cliFetch(&stmt), 0);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(ind, -1) << "a NULL array";
  EXPECT_EQ(rda_cliFetch(&stmt), 100);
}

TEST_F(FetchTest, ArrayElementsOfTextStayInTheirSlots) {
  RDASQLValList* r = row();
  // First column: count 2, then two wide texts; second column: count 3, then three narrow ones.
  addInt(r, 2);
  addWide(r, L"abc");
  addWide(r, L"x");
  addInt(r, 3);
  addText(r, "hi");
  addText(r, "world!");
  addText(r, "");
  // The wide array's elements have size 2 and the narrow one's size 5, so "abc" and "world!" are
  // cut.
  receive({arrayOf(rda_createXOPENWVarCharType(msg, 1, "W", nullptr, 2)), arrayOf(varchar("V", 5))}, {r});
  void* wide = nullptr;
  void* narrow = nullptr;
  ASSERT_EQ(rda_cliBindCol(&stmt, 1, RDA_CLI_C_ARRAY, &wide, 8, nullptr), 0);
  ASSERT_EQ(rda_cliBindCol(&stmt, 2, RDA_CLI_C_ARRAY, &narrow, 8, nullptr), 0);
  // The cut elements make the row answer 1 with 01004.
  EXPECT_EQ(rda_cliFetch(&stmt), 1) << "elements cut to their room";
  EXPECT_EQ(lastDiag(stmt.errors).state, "01004");

  // Wide elements get (size + 1) x 4 bytes: two characters and the NUL.
  ArrayBlock w{static_cast<const uint8_t*>(wide)};
  ASSERT_EQ(w.count(), 2u);
  // Two slots after the 4-byte count put the first element at (2 + 1) × 8 = 24, and the second
  // follows 12 bytes on.
  EXPECT_EQ(w.offset(0), 24);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(w.element(0))), L"ab");
  EXPECT_EQ(w.offset(1), 24 + 12);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(w.element(1))), L"x");
  // Narrow ones take what they used of their size + 1 bytes.
  ArrayBlock n{static_cast<const uint8_t*>(narrow)};
  ASSERT_EQ(n.count(), 3u);
  EXPECT_STREQ(reinterpret_cast<const char*>(n.element(0)), "hi");
  // "hi" and its NUL take 3 bytes; "world", cut to size 5, takes 6 with its NUL.
  EXPECT_EQ(n.offset(1) - n.offset(0), 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(n.element(1)), "world");
  EXPECT_EQ(n.offset(2) - n.offset(1), 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(n.element(2)), "");
  // Both blocks are the caller's to free.
  std::free(wide);
  std::free(narrow);
}

TEST_F(FetchTest, AnArrayOfATypeWithoutElementsIsRefused) {
  RDASQLValList* r = row();
  addInt(r, 1);
  addBits(r, 3, 7);
  receive({arrayOf(flagged(rda_createXOPENBitVaryingType(msg, 1, "B", 10), 0))}, {r});
  // The buffer points at itself, so any write by the fetch would show.
  void* block = &block;
  int64_t ind = 0;
  ASSERT_EQ(rda_cliBindCol(&stmt, 1, RDA_CLI_C_ARRAY, &block, 8, &ind), 0);
  // A BIT VARYING column marked as an array has no element form, so the fetch refuses it with
  // S1003.
  EXPECT_EQ(rda_cliFetch(&stmt), -1);
  EXPECT_EQ(lastDiag(stmt.errors).state, "S1003");
  EXPECT_EQ(block, &block) << "no block handed out";
  // The refused row is used up: the next fetch is the end of the data.
  EXPECT_EQ(rda_cliFetch(&stmt), 100);
  EXPECT_EQ(column(1)->values.count, 0u) << "the element went with its row";
}

TEST_F(FetchTest, AVariantGivesItsItemTypeThenItsValue) {
  // One single-column row per kind of value: integer, CHAR text, double, wide text, bytes and
  // numeric.
  RDASQLValList* r1 = row();
  addInt(r1, 7);
  RDASQLValList* r2 = row();
  addText(r2, "hi", RDA_SQLVAL_CHAR);
  RDASQLValList* r3 = row();
  addDouble(r3, 2.5);
  RDASQLValList* r4 = row();
  const wchar_t eAcute[] = L"\u00e9";
  // A wide string of one character; rda_addXOPENSQLVal answers 1 when the value is added.
  const OctStgV wide{1, reinterpret_cast<uint8_t*>(const_cast<wchar_t*>(eAcute))};
  ASSERT_EQ(rda_addXOPENSQLVal(msg, &r4->values, RDA_SQLVAL_WCHAR, &wide, 0, 0, nullptr, nullptr, 0, 0), 1);
  RDASQLValList* r5 = row();
  addBytes(r5, std::string("\x01\x02\x03", 3));
  RDASQLValList* r6 = row();
  addNumeric(r6, "12.50");
  receive({rda_createXOPENVariantType(msg, 1, "X", 30)}, {r1, r2, r3, r4, r5, r6});
  struct Want {
    int64_t itemType;
    std::string value;  // the bytes after the item type, whole
  };
  const int32_t seven = 7;
  const double half = 2.5;
  // Item types in row order; the numeric comes out as CHAR text with item type 1, and the wide
  // value's bytes are the character and its NUL, 8 where wchar_t is 4 bytes.
  const Want wants[] = {
      {4, std::string(reinterpret_cast<const char*>(&seven), 4)},
      {1, std::string("hi\0", 3)},
      {8, std::string(reinterpret_cast<const char*>(&half), 8)},
      {-8, std::string(reinterpret_cast<const char*>(eAcute), 8)},
      {-2, std::string("\x01\x02\x03", 3)},
      {1, std::string("12.50\0", 6)},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.itemType);
    ASSERT_EQ(rda_cliFetch(&stmt), 0) << lastDiag(stmt.errors).message;
    // An 8-byte item type, then the value: for the integer, 8 + 4 = 12.
    const size_t whole = 8 + w.value.size();
    // Exactly the room the item type and the value take, and more.
    for (size_t size : {whole, whole + 12}) {
      GuardedBuffer buf(size);
      int64_t ind = 0;
      EXPECT_EQ(rda_cliGetCol(&stmt, -1, RDA_CLI_C_DEFAULT, buf.data(), static_cast<int64_t>(size), &ind), 0)
          << lastDiag(stmt.errors).message;
      // The indicator reports the buffer size passed in, so 24 for the integer in a 24-byte
      // buffer.
      EXPECT_EQ(ind, static_cast<int64_t>(size));
      int64_t type = 0;
      std::memcpy(&type, buf.at(0), 8);
      EXPECT_EQ(type, w.itemType);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.at(8)), w.value.size()), w.value);
      EXPECT_TRUE(buf.guardsIntact());
    }
    // A byte short of that, or not even room for the item type: nothing
    // written, 01004, and the indicator says what it takes.
    for (size_t size : {whole - 1, size_t{7}}) {
      GuardedBuffer shorter(size);
      int64_t ind = 0;
      EXPECT_EQ(rda_cliGetCol(&stmt, -1, RDA_CLI_C_DEFAULT, shorter.data(), static_cast<int64_t>(size), &ind), 1);
      EXPECT_EQ(lastDiag(stmt.errors).state, "01004");
      EXPECT_EQ(ind, static_cast<int64_t>(whole));
      EXPECT_TRUE(shorter.untouched() && shorter.guardsIntact()) << size;
    }
  }
}

TEST_F(FetchTest, AVariantReadIntoTooSmallABufferIsLeftWholeForTheNextRead) {
  conn.numericFormat = 0;  // numerics in the 8-byte form
  // The numeric's eight bytes in that form; the test expects them delivered as "123".
  const char v123[] = "\x00\x00\x00\x00\x7B\x00\x00\x00";
  RDASQLValList* r1 = row();
  addNumeric(r1, std::string(v123, 8));
  RDASQLValList* r2 = row();
  addText(r2, "hello", RDA_SQLVAL_CHAR);
  receive({rda_createXOPENVariantType(msg, 1, "X", 30)}, {r1, r2});
  // Rows of a numeric and a CHAR text; both come out with item type 1 and NUL-terminated text.
  for (const std::string want : {"123", "hello"}) {
    SCOPED_TRACE(want);
    ASSERT_EQ(rda_cliFetch(&stmt), 0) << lastDiag(stmt.errors).message;
    // Item type, text and NUL: for "hello", 8 + 5 + 1 = 14.
    const int64_t whole = 8 + static_cast<int64_t>(want.size()) + 1;
    GuardedBuffer buf(static_cast<size_t>(whole));
    int64_t ind = 0;
    // One byte short: answers 1, writes nothing, and leaves the value whole for the next read.
    EXPECT_EQ(rda_cliGetCol(&stmt, 1, RDA_CLI_C_DEFAULT, buf.data(), whole - 1, &ind), 1);
    EXPECT_EQ(ind, whole);
    EXPECT_TRUE(buf.untouched());
    ASSERT_EQ(rda_cliGetCol(&stmt, 1, RDA_CLI_C_DEFAULT, buf.data(), whole, &ind), 0) << lastDiag(stmt.errors).message;
    int64_t type = 0;
    std::memcpy(&type, buf.at(0), 8);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.at(8))), want);
    EXPECT_TRUE(buf.guardsIntact());
    // A third read of the same column: the value was already handed out, so 100.
    EXPECT_EQ(rda_cliGetCol(&stmt, 1, RDA_CLI_C_DEFAULT, buf.data(), whole, &ind), 100);
  }
  // Restored for the other tests.
  conn.numericFormat = 1;
}

TEST_F(FetchTest, OutputValuesOfACallGoToTheOutputParameters) {
  // inInd 4 is the size of the input integer.
  int32_t in = 5, out = 0;
  char text[3];
  int64_t inInd = 4, outInd = 0, textInd = 0;
  ASSERT_EQ(rda_cliBindParam(&stmt, 1, RDA_CLI_C_LONG, RDA_CLI_SQL_INTEGER, 10, 0, &in, &inInd, nullptr,
                             RDA_CLI_PARAM_INPUT, 4),
            0);
  ASSERT_EQ(rda_cliBindParam(&stmt, 2, RDA_CLI_C_LONG, RDA_CLI_SQL_INTEGER, 10, 0, &out, &outInd, nullptr,
                             RDA_CLI_PARAM_OUTPUT, 4),
            0);
  ASSERT_EQ(rda_cliBindParam(&stmt, 3, RDA_CLI_C_CHAR, RDA_CLI_SQL_VARCHAR, 10, 0, text, &textInd, nullptr,
                             RDA_CLI_PARAM_OUTPUT, sizeof text),
            0);
  // Two output parameters are expected back from the call.
  stmt.returnValues = 2;
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 16}});
  // Builds the call's result afresh: a NULL return status, then one value per output parameter in
  // order.
  auto result = [&] {
    RDASQLValList* r = row();
    addNull(r);  // the return status
    addInt(r, 42);
    addText(r, "abc");
    receive({integer("RETURN_VALUE"), integer("b"), varchar("c")}, {r});
  };
  result();
  // The answer is 1 because the 3-byte text buffer holds only "ab" of "abc"; textInd reports 3.
  EXPECT_EQ(rda_cliFetchReturnVal(&stmt), 1);
  EXPECT_EQ(out, 42);
  EXPECT_EQ(outInd, 4);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(textInd, 3);
  // The input parameter is skipped, so its buffer is unchanged.
  EXPECT_EQ(in, 5) << "an input parameter takes no column";
  EXPECT_TRUE(trace.contains("*** rda_cliFetchReturnVal: Skipping Return Status"));

  // More output parameters than values.
  stmt.returnValues = 3;
  result();
  EXPECT_EQ(rda_cliFetchReturnVal(&stmt), -1);
  EXPECT_EQ(lastDiag(stmt.errors).message,
            "Dynamic SQL error - Invalid descriptor count - More parameters bound for output(3) then returned(2)");
  // The failed fetch clears the result's columns.
  EXPECT_EQ(column(1)->flags & RDA_CLI_COL_DESCRIBED, 0u) << "the result is cleared";
  // No row at all.
  stmt.returnValues = 2;
  // A result with columns and no row answers 100.
  receive({integer("RETURN_VALUE"), integer("b"), varchar("c")}, {});
  EXPECT_EQ(rda_cliFetchReturnVal(&stmt), 100);
}

TEST_F(FetchTest, AColumnWithoutItsValueEndsTheResult) {
  RDASQLValList* r = row();
  addInt(r, 1);
  addInt(r, 2);
  receive({integer(), integer()}, {r});
  int32_t v = 0;
  // With two columns, column 3 may still be bound.
  ASSERT_EQ(rda_cliBindCol(&stmt, 3, RDA_CLI_C_LONG, &v, 4, nullptr), 0) << "count + 1 may be bound";
  // The row has no value for column 3, so the fetch fails and clears the result.
  EXPECT_EQ(rda_cliFetch(&stmt), -1);
  EXPECT_EQ(lastDiag(stmt.errors).message,
            "Dynamic SQL error - Invalid descriptor count - There is no result for this column 3");
  EXPECT_EQ(column(1)->flags & RDA_CLI_COL_DESCRIBED, 0u);
  EXPECT_EQ(stmt.state & RDA_CLI_STMT_CURSOR_OPEN, RDA_CLI_STMT_CURSOR_OPEN) << "the cursor stays open";
  // ... but gives nothing more: no end of data where rows were lost.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(rda_cliFetch(&stmt), -1);
}

// The next block cannot be held (no memory for its tree): the fetch fails
// with S1001, never answers the end of the data, and the cursor gives no
// row after it.
TEST_F(FetchTest, ABlockWithoutMemoryFailsTheFetch) {
  RDASQLValList* r = row();
  addInt(r, 1);
  receive({integer()}, {r});
  // Marks the data as not ended, so after the one row the fetch asks for another block.
  stmt.endOfData = 0;  // the server has more
  EXPECT_EQ(rda_cliFetch(&stmt), 0);
  // The first allocation, the block's tree, fails; the record is made.
  allocBudget = 0;
  // The next fetch needs that block and fails with S1001.
  EXPECT_EQ(rda_cliFetch(&stmt), -1);
  EXPECT_EQ(lastDiag(stmt.errors).state, "S1001");
  // The cursor then reports 24000, not the end of the data.
  EXPECT_EQ(rda_cliFetch(&stmt), -1);
  EXPECT_EQ(lastDiag(stmt.errors).state, "24000");
}

TEST_F(FetchTest, ProductType2AnswersTheLastRowOfABlockWith110) {
  RDASQLValList* r1 = row();
  addInt(r1, 1);
  RDASQLValList* r2 = row();
  addInt(r2, 2);
  receive({integer()}, {r1, r2});
  // With product type 2, the block's last row answers RDA_CLI_ROWLIMIT_EXCEEDED instead of 0, and
  // the fetch after it gives the end of the data.
  conn.productType = 2;
  EXPECT_EQ(rda_cliFetch(&stmt), 0);
  EXPECT_EQ(rda_cliFetch(&stmt), RDA_CLI_ROWLIMIT_EXCEEDED);
  EXPECT_EQ(rda_cliFetch(&stmt), 100);
}

TEST_F(FetchTest, TraceLinesOfDeliveredValues) {
  // Captures the trace, so the lines printRGBValue and the fetch write can be checked.
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 64}});
  const RdaCliDate date{2024, 2, 29};
  const RdaCliTime time{13, 5, 9};
  const RdaCliTimestamp stamp{2024, 2, 29, 13, 5, 9, 123};
  const uint32_t big = 4000000000u;
  const int32_t negative = -7;
  const uint16_t ushort = 65535;
  const int16_t sshort = -2;
  const float f = 1.5f;
  const double d = 0.25;
  const uint8_t one = 1, tiny = 200;
  // Three wide characters with no terminator, so printing must stop by length.
  const wchar_t wide[] = {L'a', L'b', L'c'};  // no terminator
  const char text[] = {'a', 'b', 'c', 'd'};   // no terminator
  int64_t ind = 3;
  const int64_t nullInd = -1;
  struct Case {
    int16_t cType;
    const void* buffer;
    int64_t bufLen;
    const int64_t* ind;
    std::string line;  // empty: none
  };
  // A null buffer, a null indicator and indicator -1 each print a marker instead of the value; 200
  // prints as -56 under the signed tiny types (200 - 256) and as 200 under UTINYINT; 8 bytes of
  // wide text print "ab"; CHAR of length 3 prints three of four characters; the fraction 123
  // prints with nine digits; DEFAULT prints hex from 0x, and ARRAY prints nothing.
  const Case cases[] = {
      {RDA_CLI_C_LONG, nullptr, 4, &ind, "rgbValue=<NULL>"},
      {RDA_CLI_C_LONG, &negative, 4, nullptr, "rgbValue=<Invalid pcbValue>"},
      {RDA_CLI_C_LONG, &negative, 4, &nullInd, "rgbValue=<NULL DATA>"},
      {RDA_CLI_C_ULONG, &big, 4, &ind, "rgbValue=<4000000000>"},
      {RDA_CLI_C_USHORT, &ushort, 2, &ind, "rgbValue=<65535>"},
      {RDA_CLI_C_SLONG, &negative, 4, &ind, "rgbValue=<-7>"},
      {RDA_CLI_C_LONG, &negative, 4, &ind, "rgbValue=<-7>"},
      {RDA_CLI_C_SSHORT, &sshort, 2, &ind, "rgbValue=<-2>"},
      {RDA_CLI_C_SHORT, &sshort, 2, &ind, "rgbValue=<-2>"},
      {RDA_CLI_C_WCHAR, wide, 8, &ind, "rgbValue=<ab>"},
      {RDA_CLI_C_BIT, &one, 1, &ind, "rgbValue=<1>"},
      {RDA_CLI_C_TINYINT, &tiny, 1, &ind, "rgbValue=<-56>"},
      {RDA_CLI_C_STINYINT, &tiny, 1, &ind, "rgbValue=<-56>"},
      {RDA_CLI_C_UTINYINT, &tiny, 1, &ind, "rgbValue=<200>"},
      {RDA_CLI_C_BINARY, text, 4, &ind, "rgbValue=<Binary DATA>"},
      {RDA_CLI_C_CHAR, text, 3, &ind, "rgbValue=<abc>"},
      {RDA_CLI_C_FLOAT, &f, 4, &ind, "rgbValue=<1.500000>"},
      {RDA_CLI_C_DOUBLE, &d, 8, &ind, "rgbValue=<0.250000>"},
      {RDA_CLI_C_DATE, &date, 6, &ind, "rgbValue=<2024-02-29>"},
      {RDA_CLI_C_TIME, &time, 6, &ind, "rgbValue=<13:05:09>"},
      {RDA_CLI_C_TIMESTAMP, &stamp, 16, &ind, "rgbValue=<2024-02-29 13:05:09.000000123>"},
      {RDA_CLI_C_DEFAULT, text, 4, &ind, "rgbValue=<0x"},
      {RDA_CLI_C_ARRAY, text, 4, &ind, ""},
  };
  // The trace is cleared first, so each case's own line is counted.
  for (const Case& c : cases) {
    trace.clear();
    printRGBValue(c.cType, c.buffer, c.bufLen, c.ind);
    if (c.line.empty()) {
      EXPECT_TRUE(trace.lines().empty()) << c.cType;
      continue;
    }
    ASSERT_EQ(trace.lines().size(), 1u) << c.line;
    // Only the value part is matched, so the line's prefix may vary.
    EXPECT_NE(trace.lines()[0].find(c.line), std::string::npos) << trace.lines()[0];
  }
  // A fetch writes both lines per bound column.
  RDASQLValList* r = row();
  addInt(r, 7);
  receive({integer()}, {r});
  int32_t v = 0;
  ASSERT_EQ(rda_cliBindCol(&stmt, 1, RDA_CLI_C_LONG, &v, 4, &ind), 0);
  trace.clear();
  ASSERT_EQ(rda_cliFetch(&stmt), 0);
  // pcbValue=<4> is the bound integer's indicator after the fetch.
  EXPECT_TRUE(trace.contains("rda_cliFetch(): Bound column=<1> fBufType=<4> pcbValue=<4>"));
  EXPECT_TRUE(trace.contains("rgbValue=<7>"));
}

}  // namespace
