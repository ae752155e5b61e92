// Result descriptions and rows made in memory with the RDA builders, as
// the confirm's decoder leaves them, for the tests of the statement's
// column records, value queues, fetch and readers.
#pragma once

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "src/asn1/rda_sql.h"
#include "src/rda/rda_sqlbuild.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_result.h"
#include "src/runtime/xm.h"
#include "support/cli_blocks.h"

using Descr = RDAXOPENSQLDataDescr;

// Fixture over the CLI blocks of CliBlocksTest: every descriptor, value list and result list the
// tests build is allocated in the one tree msg, made in SetUp and freed whole in TearDown, so no
// test frees its own pieces.
class ResultColumns : public CliBlocksTest {
 protected:
  void SetUp() override {
    CliBlocksTest::SetUp();
    // Made before any helper runs, since each builder below allocates into it; a failed allocation
    // stops the test here.
    msg = _xm_allocTree(nullptr);
    ASSERT_NE(msg, nullptr);
  }
  void TearDown() override {
    _xm_freeTree(msg);
    CliBlocksTest::TearDown();
  }

  // A description list of the descriptors.
  const RDAList* descrs(std::vector<Descr*> ds) {
    // The list header comes zeroed from msg, and RDA_copyListOfSDTD fills it from an array of void
    // pointers, hence the copy of the descriptors into v.
    auto* list = static_cast<RDAList*>(_xm_allocItem(msg, sizeof(RDAList), XM_ZERO));
    std::vector<void*> v(ds.begin(), ds.end());
    EXPECT_EQ(RDA_copyListOfSDTD(static_cast<uint32_t>(v.size()), v.data(), msg, list), 1);
    return list;
  }
  // Descriptors with an attribute word and text.
  Descr* flagged(Descr* d, uint32_t flags, const char* attributes = nullptr) {
    // The attribute word goes into the descriptor's number field; bit 4 of mask marks the
    // attribute text, carried in name. Example: the word 4 turns a bit-varying descriptor into
    // long varbinary in the tests.
    d->number = static_cast<int32_t>(flags);
    if (attributes != nullptr) {
      d->mask |= 1u << 4;
      d->name = const_cast<char*>(attributes);
    }
    return d;
  }
  Descr* integer(const char* name = "I") { return rda_createXOPENIntegerType(msg, 1, name, 10, 1); }
  Descr* varchar(const char* name = "V", int32_t n = 20) { return rda_createXOPENVarCharType(msg, 1, name, nullptr, n); }
  // Flagged 4, the long form, so its values arrive as several parts on the column's queue.
  Descr* binary(const char* name = "B") { return flagged(rda_createXOPENBitVaryingType(msg, 1, name, 100000), 4); }

  // A row's values.
  RDASQLValList* row() { return rda_createSQLValList(msg); }
  RDAXOPENSQLVal* last(RDASQLValList* r) {
    // The value list is a ring whose head's prev link is the node appended last, and that node's
    // val is the value just added.
    return static_cast<RDAXOPENSQLVal*>(reinterpret_cast<RDAValNode*>(r->values.links.prev)->val);
  }
  RDAXOPENSQLVal* addInt(RDASQLValList* r, int32_t v) {
    EXPECT_EQ(rda_addXOPENSQLVal(msg, &r->values, RDA_SQLVAL_INTEGER, nullptr, 0, v, nullptr, nullptr, 0, 0), 1);
    return last(r);
  }
  RDAXOPENSQLVal* addNull(RDASQLValList* r) {
    // The indicator argument -1 marks the value NULL; its type stays integer.
    EXPECT_EQ(rda_addXOPENSQLVal(msg, &r->values, RDA_SQLVAL_INTEGER, nullptr, 0, 0, nullptr, nullptr, -1, 0), 1);
    return last(r);
  }
  RDAXOPENSQLVal* addText(RDASQLValList* r, const std::string& s, uint32_t kind = RDA_SQLVAL_VARCHAR) {
    const OctStgV o{static_cast<uint32_t>(s.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()))};
    EXPECT_EQ(rda_addXOPENSQLVal(msg, &r->values, kind, &o, 0, 0, nullptr, nullptr, 0, 0), 1);
    return last(r);
  }
  RDAXOPENSQLVal* addWide(RDASQLValList* r, const wchar_t* s) {
    // The length is wcslen's count of wide characters, not a count of bytes.
    const OctStgV o{static_cast<uint32_t>(std::wcslen(s)), reinterpret_cast<uint8_t*>(const_cast<wchar_t*>(s))};
    EXPECT_EQ(rda_addXOPENSQLVal(msg, &r->values, RDA_SQLVAL_WVARCHAR, &o, 0, 0, nullptr, nullptr, 0, 0), 1);
    return last(r);
  }
  RDAXOPENSQLVal* addBits(RDASQLValList* r, uint32_t n, uint8_t fill) {
    std::vector<uint8_t> bytes(n, fill);
    const BitStgV b{0, n, bytes.data()};
    EXPECT_EQ(rda_addXOPENSQLVal(msg, &r->values, RDA_SQLVAL_BITVARYING, nullptr, 0, 0, nullptr, &b, 0, 0), 1);
    return last(r);
  }
  // The rows of a confirm, each without an exception.
  const RDAList* rows(std::vector<RDASQLValList*> rs) {
    std::vector<void*> v;
    // Each row is wrapped in a result value with no exception (nullptr).
    for (RDASQLValList* r : rs) v.push_back(rda_createResultVal(msg, nullptr, r));
    auto* list = static_cast<RDAList*>(_xm_allocItem(msg, sizeof(RDAList), XM_ZERO));
    EXPECT_EQ(RDA_copyListOfResultVals(static_cast<uint32_t>(v.size()), v.data(), msg, list), 1);
    return list;
  }

  RDA_CliCol* column(int n) { return getCol(&stmt, n); }
  std::vector<int> numbers() {
    std::vector<int> out;
    // Walks the statement's column ring from head back to head; the cast works because each record
    // starts with its link.
    for (RdaCliLink* l = stmt.cols.head.next; l != &stmt.cols.head; l = l->next)
      out.push_back(reinterpret_cast<RDA_CliCol*>(l)->colNum);
    return out;
  }
  std::vector<RDA_CliValueItem*> queue(int n) {
    std::vector<RDA_CliValueItem*> out;
    RdaCliRing& q = column(n)->values;
    for (RdaCliLink* l = q.head.next; l != &q.head; l = l->next) out.push_back(reinterpret_cast<RDA_CliValueItem*>(l));
    return out;
  }
  // What the fetch does with a row: the head item of every column becomes
  // its current value.
  void takeRow() {
    // For every column: the read positions go to 0 so the value is read from its start, and the
    // head item is unlinked so the next call takes the next row. The ASSERT stops on an empty
    // queue, where next is the head itself.
    for (RdaCliLink* l = stmt.cols.head.next; l != &stmt.cols.head; l = l->next) {
      auto* col = reinterpret_cast<RDA_CliCol*>(l);
      auto* item = reinterpret_cast<RDA_CliValueItem*>(col->values.head.next);
      ASSERT_NE(&item->links, &col->values.head);
      col->pos = col->totalLen = col->deliveredLen = 0;
      col->curType = item->sqlType;
      col->curValue = col->startValue = item->data;
      col->partsTaken = 0;
      RDA_cliRingRemove(&col->values, &item->links);
    }
    // Marks a row current, which GetCol requires (without it the read fails with 24000).
    stmt.rowCurrent = 1;
  }

  XmTree* msg = nullptr;
};
