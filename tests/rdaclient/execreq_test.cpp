// The R-ExecuteDBL requests of the client: their octets worked out by hand,
// the order in which a parameter is judged, the argument part with and
// without parameters, output parameters as fetch data, the FETCH request,
// and failures that leave nothing behind.
#include "src/rdaclient/rdacli_execreq.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/rda/rda_sqlbuild.h"
#include "src/rdaclient/rdacli_bufcvt.h"
#include "stmt_fixture.h"
#include "support/trace_capture.h"

namespace {

using Requests = ClientStmtTest;

// Flattens each diagnostic into "state message" so a test can compare the whole error list in one
// expectation; an empty list yields an empty vector, which is how the tests see that nothing else
// was reported.
std::vector<std::string> messages(const RDA_CliErrorList& l) {
  std::vector<std::string> out;
  for (const CliDiag& d : cliDiags(l)) out.push_back(d.state + " " + d.message);
  return out;
}

// Binding order sets the order of stmt.params, and so the order of the descriptors and values in
// the expected octets.
TEST_F(Requests, OctetsAreTheStatementTheDescriptorsAndOneValueList) {
  // A BINARY value and a NULL INTEGER: the descriptor of the first says
  // "not nullable" ([0] FALSE) and carries attribute 16 ([3]); the second
  // has neither, and its value is the indicator alone ([30] -1).
  uint8_t bytes[] = {0x01, 0x02, 0xFF};
  // Length indicator of the BINARY value: 3 octets, the size of bytes.
  int64_t three = 3;
  // Buffer of the NULL INTEGER; its content is not carried, since the NULL indicator makes the
  // value the indicator alone.
  int32_t unused = 0;
  int64_t null = RDA_CLI_NULL_DATA;
  ASSERT_EQ(bind(RDA_CLI_C_BINARY, RDA_CLI_SQL_BINARY, bytes, &three, 3), 0);
  ASSERT_EQ(bind(RDA_CLI_C_LONG, RDA_CLI_SQL_INTEGER, &unused, &null, 10), 0);
  const Bytes stmtWire = cx(1, hex("80 08") + text("SELECT ?"));
  // The first descriptor carries the not-nullable and attribute parts named in the comment above;
  // the second, for the nullable INTEGER, has only its type.
  const Bytes specs = seq(hex("80 01 00 83 01 10") + cx(17, hex("02 01 03"))) + seq(cx(8, hex("02 01 0A 0A 01 01")));
  const Bytes values = hex("A1 0D") + seq(hex("8C 04 00 01 02 FF")) + seq(hex("9E 01 FF"));
  // A plain execute carries a count of 1 before its values, where the FETCH below carries its row
  // count.
  EXPECT_EQ(wire(RDA_cliCreateExecSQL(&stmt, "SELECT ?", &stmt.params)),
            cx(19, hex("02 01 07") + cx(0, stmtWire + cx(2, cx(0, specs)) + cx(4, hex("80 01 01") + cx(1, values)))));

  // FETCH: one NULL CHARACTER(10), the row count as repetition count.
  const Bytes fetchStmt = cx(1, hex("80 07") + text("FETCH C"));
  // The FETCH descriptor is made by the builder itself, with no parameters passed, so it does not
  // depend on what is bound to stmt.
  const Bytes charSpec = seq(cx(5, hex("02 01 0A 01 01 00")));
  // The row count 20 appears as the octet 0x14 after "80 01".
  EXPECT_EQ(wire(RDA_cliCreateFetchSQL(&stmt, "FETCH C", 20)),
            cx(19, hex("02 01 07") + cx(0, fetchStmt + cx(2, cx(0, charSpec)) +
                                            cx(4, hex("80 01 14") + cx(1, hex("A1 05") + seq(hex("9E 01 FF")))))));

  // Without parameters: no argument part at all; the fetch-data form has
  // its repetition count and no values.
  const Bytes plain = cx(1, hex("80 05") + text("PLAIN"));
  // A null parameter ring and an empty one give identical octets.
  EXPECT_EQ(wire(RDA_cliCreateExecSQL(&stmt, "PLAIN", nullptr)), cx(19, hex("02 01 07") + cx(0, plain)));
  // The ring must be initialised before use; an initialised ring with no links counts as no
  // parameters.
  RdaCliRing none;
  RDA_cliRingInit(&none);
  EXPECT_EQ(wire(RDA_cliCreateExecSQL(&stmt, "PLAIN", &none)), cx(19, hex("02 01 07") + cx(0, plain)));
  // The fetch-data form always adds its argument part, here with count 2 and no values list.
  EXPECT_EQ(wire(RDA_opt_cliCreateExecSQLWithFetchData(&stmt, "PLAIN", &none, 2)),
            cx(19, hex("02 01 07") + cx(0, plain + cx(4, hex("80 01 02")))));
  // With a null ring as well; 100 appears as 0x64.
  EXPECT_EQ(wire(RDA_opt_cliCreateExecSQLWithFetchData(&stmt, "PLAIN", nullptr, 100)),
            cx(19, hex("02 01 07") + cx(0, plain + cx(4, hex("80 01 64")))));
}

// Parameters made by hand, with types the binding would refuse.
class HandMadeParams : public ClientStmtTest {
 protected:
  // The ring is initialised here too, so ring_ is a valid empty ring even before ring() is first
  // called.
  void SetUp() override {
    ClientStmtTest::SetUp();
    RDA_cliRingInit(&ring_);
  }
  // Builds a parameter directly in parms_, skipping the binding's checks, so types it would refuse
  // can reach the builders; all parameters share nts_, so each value is read as NUL-terminated
  // text, and text must outlive the build that reads it.
  void add(int16_t cType, int16_t sqlType, const char* text = "1", int16_t direction = RDA_CLI_PARAM_INPUT) {
    parms_.push_back({});
    RDA_CliParm& p = parms_.back();
    // Numbers are 1-based in the order of adding, since size() is read after push_back.
    p.number = static_cast<uint16_t>(parms_.size());
    p.cType = cType;
    p.sqlType = sqlType;
    p.columnSize = 10;
    p.value = const_cast<char*>(text);
    p.lenInd = &nts_;
    p.direction = direction;
  }
  // Re-initialised on every call, so links left from an earlier build or from cleared parameters
  // are dropped; the links point into parms_ elements, so parms_ must not reallocate between
  // ring() and the build, which is why the tests reserve capacity first.
  const RdaCliRing* ring() {
    RDA_cliRingInit(&ring_);
    for (RDA_CliParm& p : parms_) RDA_cliRingAppend(&ring_, &p.links);
    return &ring_;
  }

  std::vector<RDA_CliParm> parms_ = std::vector<RDA_CliParm>();
  RdaCliRing ring_{};
  // One shared indicator for all hand-made parameters.
  int64_t nts_ = RDA_CLI_LEN_NTS;
};

TEST_F(HandMadeParams, TheSqlTypeIsJudgedBeforeTheCTypeBeforeTheCell) {
  // With room for eight, neither the three adds per case nor clear() moves the elements the ring
  // links point into.
  parms_.reserve(8);
  // Nothing was sent, so nothing was rolled back: each refusal has the
  // state of what was wrong with the argument.
  const std::string sqlType = "S1004 CLI error: Data type out of range - ";
  const std::string cType = "S1003 CLI error: Program type out of range - ";
  // Each expected diagnostic is one of these prefixes followed by the builder's own message.
  const std::string cell = "07006 Dynamic SQL error - restricted data type attribute violation - ";
  // The two builders word some messages differently, down to a doubled space, so each case keeps
  // both texts.
  struct Case {
    int16_t cType;
    int16_t sqlType;
    std::string prefix;
    const char* exec;
    const char* fetchData;
  };
  // Rows 1 and 2 show an invalid SQL type is reported even with an invalid C type; rows 3 and 4
  // need a valid SQL type before the C type is refused; the last three pass both type checks but
  // name a pair with no conversion.
  const Case cases[] = {
      {99, 13, sqlType, "Invalid SQL type 13", "Invalid SQL type 13"},
      {99, -11, sqlType, "Invalid SQL type -11", "Invalid SQL type -11"},
      {99, 12, cType, "Invalid  C type 99", "Invalid C type 99"},
      {2, -5, cType, "Invalid  C type 2", "Invalid C type 2"},
      {4, -5, cell, "Conversion from fSQLType=[-5] to fBufType=[4] failed.",
       "Conversion from  fSQLType=[-5] to fBufType=[4] failed."},
      {1, -2, cell, "Conversion from fSQLType=[-2] to fBufType=[1] failed.",
       "Conversion from  fSQLType=[-2] to fBufType=[1] failed."},
      {4, 1, cell, "Conversion from fSQLType=[1] to fBufType=[4] failed.",
       "Conversion from  fSQLType=[1] to fBufType=[4] failed."},
  };
  // The third parameter would fail with the SQL type message, so a single expected diagnostic
  // proves the build stops at the second.
  for (const Case& c : cases) {
    parms_.clear();
    add(RDA_CLI_C_CHAR, RDA_CLI_SQL_VARCHAR);  // a good one first
    add(c.cType, c.sqlType);
    add(99, 13);  // the first failing parameter ends the build
    for (int fetchData = 0; fetchData < 2; ++fetchData) {
      RDA_cliClearErrorList(&stmt.errors);
      TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 8}});
      GIDU* g = fetchData != 0 ? RDA_opt_cliCreateExecSQLWithFetchData(&stmt, "X", ring(), 1)
                               : RDA_cliCreateExecSQL(&stmt, "X", ring());
      EXPECT_EQ(g, nullptr);
      const std::string message = fetchData != 0 ? c.fetchData : c.exec;
      EXPECT_EQ(messages(stmt.errors), std::vector<std::string>{c.prefix + message});
      // A starts-with test: rfind from position 0 can only match at the start.
      const bool typeMessage = message.rfind("Invalid", 0) == 0;
      // Type refusals are traced under RDA_cliCreateExecSQL's name from both builders; conversion
      // refusals from the fetch-data builder carry its own name.
      const std::string traced =
          std::string(fetchData != 0 && !typeMessage ? "RDA_opt_cliCreateExecSQLWithFetchData() "
                                                     : "RDA_cliCreateExecSQL() ") +
          message;
      EXPECT_TRUE(trace.contains(traced)) << traced;
    }
  }
  // A converter that refuses the value: its own diagnostic alone, from
  // both builders.
  parms_.clear();
  // "abc" passes both type checks for INTEGER, so the refusal comes from converting the value.
  add(RDA_CLI_C_CHAR, RDA_CLI_SQL_INTEGER, "abc");
  for (int fetchData = 0; fetchData < 2; ++fetchData) {
    RDA_cliClearErrorList(&stmt.errors);
    EXPECT_EQ(fetchData != 0 ? RDA_opt_cliCreateExecSQLWithFetchData(&stmt, "X", ring(), 1)
                             : RDA_cliCreateExecSQL(&stmt, "X", ring()),
              nullptr);
    EXPECT_EQ(messages(stmt.errors), std::vector<std::string>{
                                         "22005 Data exception - Error in assignment - parameter 1: its text is no number"});
  }
}

TEST_F(HandMadeParams, OutputParametersAskForTheirValueAsFetchData) {
  // Keeps the addresses of the five parameters fixed for the ring built below.
  parms_.reserve(8);
  // Indicator of the OUTPUT INTEGER, checked afterwards to be unchanged.
  int64_t given = 3;
  add(RDA_CLI_C_CHAR, RDA_CLI_SQL_VARCHAR, "in1");
  add(RDA_CLI_C_LONG, RDA_CLI_SQL_INTEGER, "xxxx", RDA_CLI_PARAM_OUTPUT);
  parms_.back().lenInd = &given;
  add(RDA_CLI_C_CHAR, RDA_CLI_SQL_LONGVARCHAR, "in2");
  // The same type codes refused in the test above are accepted here for an output parameter.
  add(99, 13, "", RDA_CLI_PARAM_OUTPUT);  // not judged by type
  add(RDA_CLI_C_CHAR, RDA_CLI_SQL_BIT, "", RDA_CLI_PARAM_OUTPUT);
  // An output parameter with no indicator at all is accepted too.
  parms_.back().lenInd = nullptr;
  const RdaCliRing* params = ring();
  // Copy taken before the build, so every parameter can be compared byte for byte afterwards.
  const std::vector<RDA_CliParm> before = parms_;
  // Set to something other than the output count, to show the builder overwrites it: three of the
  // five parameters are outputs.
  stmt.returnValues = 9;
  const RDAExecDBL_Req* r = request(RDA_opt_cliCreateExecSQLWithFetchData(&stmt, "CALL P(?, ?, ?, ?, ?)", params, 7));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(stmt.returnValues, 3u);
  // The repetition count is the 7 passed to the builder.
  EXPECT_EQ(r->args.single.count, 7);
  const auto specs = specsOf(*r);
  const auto values = valuesOf(*r);
  ASSERT_EQ(specs.size(), 5u);
  ASSERT_EQ(values.size(), 5u);
  // Expected spec numbers: 0 for the VARCHAR input, 8 for the LONGVARCHAR input, 1 for each
  // output; the loop also uses 1 to tell outputs apart.
  const int32_t attrs[] = {0, 1, 8, 1, 1};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(specs[i]->number, attrs[i]) << i;
    const bool output = attrs[i] == 1;
    // Each output is described as a nullable CHAR whatever its bound types, and its value is the
    // indicator -1 with bit 0 of the mask clear, where inputs have it set.
    EXPECT_EQ(specs[i]->type.code, output ? RDA_SQLTYPE_CHAR : RDA_SQLTYPE_VARCHAR) << i;
    EXPECT_EQ(specs[i]->nullable, output ? 1u : 0u) << i;
    EXPECT_EQ(values[i]->mask & 1u, output ? 0u : 1u) << i;
    if (output) {
      EXPECT_EQ(values[i]->indicator, -1) << i;
    }
  }
  EXPECT_EQ(octets(values[0]), "in1");
  EXPECT_EQ(octets(values[2]), "in2");
  EXPECT_EQ(given, 3) << "the caller's indicator is left alone";
  ASSERT_EQ(parms_.size(), before.size());
  for (size_t i = 0; i < parms_.size(); ++i)
    EXPECT_EQ(std::memcmp(&parms_[i], &before[i], sizeof(RDA_CliParm)), 0) << "parameter " << i + 1 << " unchanged";

  // The plain builder converts output parameters by type.
  parms_.resize(3);
  r = request(RDA_cliCreateExecSQL(&stmt, "X", ring()));
  ASSERT_NE(r, nullptr);
  // The plain builder describes that output as INTEGER, where the fetch-data builder above gave
  // CHAR.
  EXPECT_EQ(specsOf(*r)[1]->type.code, RDA_SQLTYPE_INTEGER);
}

TEST_F(Requests, ParametersGoInRingOrderAndTheFetchKeepsTheResult) {
  gCharacterMode = 0;
  int32_t one = 1;
  wchar_t wide[] = L"zwei";
  // One chunk of exactly kRdaCliChunkSize octets, so the long value's length is an exact multiple
  // of the chunk size.
  std::string chunk(kRdaCliChunkSize, 'c');
  RDA_CliChunk c{};
  // head and c.links point at each other, forming a ring that holds this one chunk.
  RdaCliLink head{&c.links, &c.links};
  c.links = {&head, &head};
  c.data = reinterpret_cast<uint8_t*>(chunk.data());
  c.used = kRdaCliChunkSize;
  int64_t total = kRdaCliChunkSize;
  double three = 3.0;
  int64_t nts = RDA_CLI_LEN_NTS;
  ASSERT_EQ(bind(RDA_CLI_C_LONG, RDA_CLI_SQL_INTEGER, &one, nullptr, 10), 0);
  // The LONGVARCHAR has no buffer; its data comes from the chunk ring, with total as its length.
  ASSERT_EQ(bind(RDA_CLI_C_CHAR, RDA_CLI_SQL_LONGVARCHAR, nullptr, &total, 100000, 0, kNext, &head), 0);
  ASSERT_EQ(bind(RDA_CLI_C_WCHAR, RDA_CLI_SQL_WVARCHAR, wide, &nts, 10), 0);
  ASSERT_EQ(bind(RDA_CLI_C_DOUBLE, RDA_CLI_SQL_DOUBLE, &three, nullptr, 15), 0);
  // A confirmed statement holding a row-count result of 4, to see what the execute clears and the
  // FETCH keeps.
  stmt.state |= RDA_CLI_STMT_CONFIRMED;
  stmt.resultKind = RDA_CLI_RESULT_ROWCOUNT;
  stmt.rowCount = 4;
  const RDAExecDBL_Req* r = request(RDA_cliCreateExecSQL(&stmt, "INSERT ?, ?, ?, ?", &stmt.params));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(stmt.resultKind, 0u) << "the statement's result is dropped";
  EXPECT_EQ(stmt.state & RDA_CLI_STMT_CONFIRMED, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r->stmt.text.octets), r->stmt.text.length), "INSERT ?, ?, ?, ?");
  const auto specs = specsOf(*r);
  const auto values = valuesOf(*r);
  ASSERT_EQ(specs.size(), 4u);
  // The full chunk is one value, and a second value with mask 2 marks its end; so the wide text
  // sits at index 3 and the double at 4, while specs stay at one per parameter.
  ASSERT_EQ(values.size(), 5u) << "the long value's run of two";
  EXPECT_EQ(specs[0]->type.code, RDA_SQLTYPE_INTEGER);
  EXPECT_EQ(values[0]->value.integer, 1);
  EXPECT_EQ(specs[1]->type.code, RDA_SQLTYPE_VARCHAR);
  // The LONGVARCHAR goes out as VARCHAR with spec number 8, as in the hand-made case above.
  EXPECT_EQ(specs[1]->number, 8);
  EXPECT_EQ(values[1]->value.octets.length, kRdaCliChunkSize);
  EXPECT_EQ(values[2]->mask, 2u) << "the end of an exact multiple";
  EXPECT_EQ(specs[2]->type.code, RDA_SQLTYPE_WVARCHAR);
  EXPECT_EQ(octets(values[3]), "zwei");
  EXPECT_EQ(specs[3]->type.code, RDA_SQLTYPE_DOUBLE);
  EXPECT_EQ(values[4]->value.real, 3.0);
  EXPECT_EQ(r->args.single.count, 1);

  // The same result is set again, so the FETCH is seen to leave it.
  stmt.state |= RDA_CLI_STMT_CONFIRMED;
  stmt.resultKind = RDA_CLI_RESULT_ROWCOUNT;
  stmt.rowCount = 4;
  ASSERT_NE(request(RDA_cliCreateFetchSQL(&stmt, "FETCH", 3)), nullptr);
  EXPECT_EQ(stmt.resultKind, RDA_CLI_RESULT_ROWCOUNT) << "FETCH leaves the result";
  EXPECT_EQ(stmt.rowCount, 4u);
}

TEST_F(Requests, EveryFailureFreesTheCallsTreeAndLeavesTheParameters) {
  gCharacterMode = 0;
  int32_t one = 1;
  wchar_t wide[] = L"-12.5";
  char text[] = "abc";
  std::string chunk(100, 'c');
  RDA_CliChunk c{};
  RdaCliLink head{&c.links, &c.links};
  c.links = {&head, &head};
  c.data = reinterpret_cast<uint8_t*>(chunk.data());
  c.used = 100;
  int64_t total = 100;
  int64_t nts = RDA_CLI_LEN_NTS;
  ASSERT_EQ(bind(RDA_CLI_C_LONG, RDA_CLI_SQL_INTEGER, &one, nullptr, 10), 0);
  // A NUMERIC with scale 2 from the wide text "-12.5", so the build runs a conversion.
  ASSERT_EQ(bind(RDA_CLI_C_WCHAR, RDA_CLI_SQL_NUMERIC, wide, &nts, 10, 2), 0);
  ASSERT_EQ(bind(RDA_CLI_C_WCHAR, RDA_CLI_SQL_VARCHAR, wide, &nts, 10), 0);
  ASSERT_EQ(bind(RDA_CLI_C_CHAR, RDA_CLI_SQL_WCHAR, text, &nts, 10), 0);
  ASSERT_EQ(bind(RDA_CLI_C_CHAR, RDA_CLI_SQL_LONGVARCHAR, nullptr, &total, 100, 0, kNext, &head), 0);
  // An output parameter among the inputs.
  ASSERT_EQ(bind(RDA_CLI_C_CHAR, RDA_CLI_SQL_CHAR, text, &nts, 10, 0, kNext, nullptr, RDA_CLI_PARAM_OUTPUT), 0);
  std::vector<RDA_CliParm> before;
  // Each ring link is taken as the start of its RDA_CliParm, as the cast requires, and copied for
  // comparison after each failure.
  for (RdaCliLink* l = stmt.params.head.next; l != &stmt.params.head; l = l->next)
    before.push_back(*reinterpret_cast<RDA_CliParm*>(l));
  // Live allocation count before any build; each failure and each success must come back to it.
  const long base = xmLive();

  struct Builder {
    const char* name;
    std::function<GIDU*()> build;
  };
  const Builder builders[] = {
      {"RDA_cliCreateExecSQL", [&] { return RDA_cliCreateExecSQL(&stmt, "X ?", &stmt.params); }},
      {"RDA_opt_cliCreateExecSQLWithFetchData",
       [&] { return RDA_opt_cliCreateExecSQLWithFetchData(&stmt, "X ?", &stmt.params, 10); }},
      {"RDA_cliCreateFetchSQL", [&] { return RDA_cliCreateFetchSQL(&stmt, "FETCH", 10); }},
  };
  for (const Builder& b : builders) {
    long failures = 0;
    // n rises from 0 until the build returns a tree, so each allocation of the build in turn is
    // made to fail.
    for (long n = 0;; ++n) {
      // Bounds the loop, so a builder that never succeeds fails the test instead of looping.
      ASSERT_LT(n, 1000) << b.name << " never succeeds";
      GIDU* g = withBudget(n, b.build);
      if (g != nullptr) {
        // The successful tree is deleted, so the final count can match base.
        al_deleteGidu(g);
        break;
      }
      ++failures;
      EXPECT_GE(stmt.errors.count, 1u) << b.name << ", allocation " << n;
      const std::string state = lastDiag(stmt.errors).state;
      EXPECT_EQ(state, "S1001") << b.name << ", allocation " << n;
      RDA_cliClearErrorList(&stmt.errors);
      // Kept pages are released before every comparison with base.
      xm_releaseKeptPages();
      EXPECT_EQ(xmLive(), base) << b.name << ", allocation " << n << ": the call's tree is freed";
      size_t i = 0;
      // Compared in ring order with the snapshot: a failure must leave every parameter as it was.
      for (RdaCliLink* l = stmt.params.head.next; l != &stmt.params.head; l = l->next, ++i)
        EXPECT_EQ(std::memcmp(l, &before[i], sizeof(RDA_CliParm)), 0) << b.name << ", allocation " << n;
    }
    // At least three allocation points per builder, so the walk reached more than the first.
    EXPECT_GE(failures, 3) << b.name;
    xm_releaseKeptPages();
    EXPECT_EQ(xmLive(), base);
  }

  // An aborted connection has no template: 08003, nothing left.
  GIDU* tmpl = conn.tmpl;
  conn.tmpl = nullptr;
  EXPECT_EQ(RDA_cliCreateExecSQL(&stmt, "X", nullptr), nullptr);
  EXPECT_EQ(lastDiag(stmt.errors).state, "08003");
  // Restored, so the fixture's connection is whole again.
  conn.tmpl = tmpl;
  RDA_cliClearErrorList(&stmt.errors);
  EXPECT_EQ(xmLive(), base);
}

}  // namespace
