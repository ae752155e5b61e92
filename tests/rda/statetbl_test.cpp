// The client and server state tables as the checks see them: every event
// code of each role is run through the check in every state with a table
// of recording actions, and the action and next state the check chose are
// compared with the cells written out below. Error responses carry their
// error value in the record of their own service, in either family.
#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "rda/rda_fixture.h"
#include "src/rda/rda_errno.h"
#include "src/rda/rda_stateck.h"

namespace {

// Record of one action call: the index of the recording action that ran and the next state the
// check handed it. The defaults (index -1, next 0) mean no action ran, so resetting with `gRan =
// {}` makes a missing call visible.
struct Ran {
  int index = -1;
  uint32_t next = 0;
};
// Shared by every recorder and by all tests. Each test resets it just before a check, so a record
// left by an earlier check is never taken for the current one.
Ran gRan;

template <size_t I>
int32_t record(stateCkCB*, GIDU*, uint32_t next) {
  gRan = {static_cast<int>(I), next};
  return 0;
}
template <size_t... I>
constexpr std::array<RdaStateAction, kRdaActionCount> recorders(std::index_sequence<I...>) {
  return {record<I>...};
}
// Built at compile time and passed as the action table to every `RDA_initStateCk` call in this
// file, so each action number the tables name lands on its own recorder.
constexpr auto kRecorders = recorders(std::make_index_sequence<kRdaActionCount>());

constexpr uint32_t kRollback = 1u << 31;  // in Row::value: the rollback-only flag is set

// One event of a role: a code that yields it, the error value its IDU
// carries (0 none) or kRollback, and its cells by state: "." refused,
// "a>S" action a and next state S, "a=" action a, state unchanged, "a>n"
// a next state by number.
struct Row {
  uint32_t event;
  RdaEventCode code;
  uint32_t value;
  // Read with `>>`, so the uneven spacing and leading blanks are ignored. Exactly one
  // whitespace-separated cell is taken per state, in the column order of the header comment above
  // the rows.
  const char* cells;
};

// Fixture that turns a table of rows into one check per state per family. It compares what the
// recording actions report against the cell text.
class StateTbl : public RdaGiduTest {
 protected:
  // Builds the element GIDU from the fixture's template for this code and error value. The caller
  // frees it with `al_deleteGidu`.
  GIDU* gidu(RdaEventCode code, uint32_t value) { return rdaElementGidu(tmpl_, code, value); }

  // Runs every row through `check` in every state of the role.
  void verify(const std::vector<Row>& rows, const RdaEventTbl* events, int32_t (*check)(stateCkCB*, GIDU*),
              uint32_t (*eventNo)(GIDU*, stateCkCB*), const char* (*name)(uint32_t), uint32_t states) {
    // The whole table runs once per family, each time with a fresh control block. The same cells
    // are expected in both, so the family must not change any action or next state.
    for (RdaFamily family : {RdaFamily::Iso, RdaFamily::Xopen}) {
      stateCkCB* cb = RDA_initStateCk(events, kRecorders.data(), RDA_IDU_IN_AEHDR);
      ASSERT_NE(cb, nullptr);
      cb->family = family;
      for (const Row& r : rows) {
        // Names the code and family in any failure below, since the cells of one row are only told
        // apart by state name.
        SCOPED_TRACE(testing::Message() << "code " << std::hex << r.code << " family " << static_cast<int>(family));
        // If a row holds fewer cells than the role has states, the later reads leave `want` empty.
        // The comparison then fails instead of reading into the next row.
        std::istringstream cells(r.cells);
        for (uint32_t s = 0; s < states; ++s) {
          std::string want;
          cells >> want;
          // A new GIDU is built for every state, so nothing the check may do to it in one state
          // carries into the next.
          GIDU* g = gidu(r.code, r.value & ~kRollback);
          ASSERT_NE(g, nullptr);
          // The state is set straight into the control block, which is how every state of the role
          // is reached without driving a real sequence of events.
          cb->state = s;
          cb->rollbackOnly = (r.value & kRollback) != 0 ? 1 : 0;
          EXPECT_EQ(eventNo(g, cb), r.event);
          // Without this reset, a check that runs no action would show the previous cell's record.
          // With it, such a check prints as "-1>..." and mismatches every cell.
          gRan = {};
          // The check returns 0 even for a refused cell. A refusal arrives as action 0 with next
          // state kRdaStateRefused, which `cellText` prints as ".".
          EXPECT_EQ(check(cb, g), 0);
          EXPECT_EQ(cellText(gRan, name), want) << "in " << name(s);
          // The recorders never store a state, so any change here would come from the check
          // itself. The tables' next states are only ever handed to the action.
          EXPECT_EQ(cb->state, s) << "the recording actions store nothing";
          al_deleteGidu(g);
        }
      }
      RDA_termStateCk(cb);
    }
  }

  // Rebuilds the cell notation of `Row` from a record, so expected and actual compare as text.
  static std::string cellText(const Ran& ran, const char* (*name)(uint32_t)) {
    // Only action 0 together with the refused state prints as "."; action 0 with any other next
    // state prints in full. For example, client row 39 reads "0>145" in CB.
    if (ran.index == 0 && ran.next == kRdaStateRefused) return ".";
    std::string t = std::to_string(ran.index);
    // A next state of kRdaStateUnchanged prints as "a=", for example "14=".
    if (ran.next == kRdaStateUnchanged) return t + "=";
    // State names are padded to three characters ("CE " per the StateNames test). The trailing
    // blanks are trimmed so the cell reads "4>CE".
    std::string n = name(ran.next);
    // A next state with no name prints as its number. For example, client row 39 gets 145 back
    // from `RDA_getClientState` as "INVALID" and shows "0>145".
    if (n == "INVALID") n = std::to_string(ran.next);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return t + ">" + n;
  }
};

// The rows give separate cells for this value and for k8213. Every other error value behaves like
// kOther.
constexpr uint32_t k8208 = RDA_ERR_INV_SEQUENCE;
constexpr uint32_t k8213 = RDA_ERR_BASE + 21;
constexpr uint32_t kOther = RDA_ERR_BASE + 18;  // any error value but those two

// An error response appears as several rows with one code, because the event number depends on the
// value it carries. For example, 0x81AA with kOther is event 2 and with k8208 is event 3. With
// rollbackOnly set, 0x81DA plus kOther gives event 15 instead of 13. Rows sharing an event number,
// such as 22 via 0x812A and 0x81FA, must show identical cells.
TEST_F(StateTbl, ClientCellsOfEveryEvent) {
  //                    C_I   CB    CA    CT    CN    CC    CR    CE
  const std::vector<Row> rows = {
      {0, 0x8000, 0, "     2>CB  .     .     .     .     .     .     .    "},
      {1, 0x80DA, 0, "     .     3>CA  .     .     .     .     .     .    "},
      {2, 0x81AA, kOther, ".     3>C_I .     .     .     .     .     .    "},
      {3, 0x81AA, k8208, " .     3>C_I 3=    3=    3=    3=    3=    3=   "},
      {4, 0x8010, 0, "     .     .     4>CE  .     .     .     .     .    "},
      {5, 0x80EA, 0, "     .     .     .     .     .     .     .     5>C_I"},
      {6, 0x81BA, kOther, ".     .     .     .     .     .     .     5>CA "},
      {7, 0x81BA, k8208, " .     5=    .     5=    5=    5=    5=    5>CA "},
      {8, 0x8020, 0, "     .     .     6>CT  .     .     .     .     .    "},
      {9, 0x81CA, kOther, ".     .     .     8>CA  .     8>CA  8>CA  .    "},
      {10, 0x81CA, k8208, ".     7=    .     7=    7=    7=    7=    7=   "},
      {11, 0x8030, 0, "    .     .     .     9>CC  9>CC  .     .     .    "},
      {12, 0x810A, 0, "    .     .     .     .     .     10>CA .     .    "},
      {13, 0x81DA, kOther, ".    .     .     .     .     10>CT .     .    "},
      {14, 0x81DA, k8208, ".     10=   10=   .     .     10>CT 10=   10=  "},
      {15, 0x81DA, kRollback | kOther, ". . .     .     .     10>CN .     .    "},
      {16, 0x8040, 0, "    .     .     .     11>CR 11>CR .     .     .    "},
      {17, 0x811A, 0, "    .     .     .     .     .     .     12>CA .    "},
      {18, 0x81EA, kOther, ".    .     .     .     .     .     12>CT .    "},
      {19, 0x81EA, k8208, ".     12=   12=   .     .     12=   12>CT 12=  "},
      {20, 0x81EA, kRollback, ".   .     .     .     .     .     12>CN .    "},
      {21, 0x8050, 0, "    .     .     13=   13=   .     .     .     .    "},
      {22, 0x812A, 0, "    .     .     14=   14=   .     14=   14=   14=  "},
      {22, 0x81FA, kOther, ".    .     14=   14=   .     14=   14=   14=  "},
      {23, 0x81FA, k8208, ".     14=   .     .     .     14=   14=   14=  "},
      {24, 0x8060, 0, "    .     .     15=   15=   .     .     .     .    "},
      {25, 0x813A, 0, "    .     .     16=   16=   .     16=   16=   16=  "},
      {25, 0x820A, kOther, ".    .     16=   16=   .     16=   16=   16=  "},
      {26, 0x820A, k8208, ".     16=   .     .     .     16=   16=   16=  "},
      {27, 0x8070, 0, "    .     .     17=   17=   .     .     .     .    "},
      {28, 0x814A, 0, "    .     .     18=   18=   .     18=   18=   18=  "},
      {28, 0x821A, kOther, ".    .     18=   18=   .     18=   18=   18=  "},
      {29, 0x821A, k8208, ".     18=   .     .     .     18=   18=   18=  "},
      {30, 0x8080, 0, "    .     .     19=   19=   .     .     .     .    "},
      {31, 0x815A, 0, "    .     .     20=   20=   .     20=   20=   20=  "},
      {31, 0x822A, kOther, ".    .     20=   20=   .     20=   20=   20=  "},
      {32, 0x822A, k8208, ".     20=   .     .     .     20=   20=   20=  "},
      {33, 0x8090, 0, "    .     .     21=   21=   .     .     .     .    "},
      {34, 0x816A, 0, "    .     .     22=   22=   .     22=   22=   22=  "},
      {34, 0x823A, kOther, ".    .     22=   22=   .     22=   22=   22=  "},
      {35, 0x823A, k8208, ".     22=   .     .     .     22=   22=   22=  "},
      {36, 0x823A, k8213, ".     .     .     23>CN .     23=   23=   22=  "},
      {37, 0x80A0, 0, "    .     .     24=   24=   .     .     .     .    "},
      {38, 0x817A, 0, "    .     .     25=   25=   .     25=   25=   25=  "},
      {38, 0x824A, kOther, ".    .     25=   25=   .     25=   25=   25=  "},
      {39, 0x824A, k8208, ".     0>145 .     .     .     25=   25=   25=  "},  // as stored
      {40, 0x80B0, 0, "    .     .     26=   26=   .     .     .     .    "},
      {41, 0x818A, 0, "    .     .     27=   27=   .     27=   27=   27=  "},
      {41, 0x825A, kOther, ".    .     27=   27=   .     27=   27=   27=  "},
      {42, 0x825A, k8208, ".     27=   .     .     .     27=   27=   27=  "},
      {43, 0x825A, k8213, ".     .     .     28>CN .     28=   28=   .    "},
      {44, 0x80C0, 0, "    .     .     29=   29=   .     .     .     .    "},
      {45, 0x819A, 0, "    .     .     30=   30=   .     30=   30=   30=  "},
      {45, 0x826A, kOther, ".    .     30=   30=   .     30=   30=   30=  "},
      {46, 0x826A, k8208, ".     30=   .     .     .     30=   30=   30=  "},
  };
  // Runs the client rows against the client event table, check, event-number function and state
  // names, over kRdaClientStates states, in both families.
  verify(rows, &RDA_aseClientEventTbl, RDA_clientStateCk, getClientEventNo, RDA_getClientState, kRdaClientStates);
}

// Here many requests are accepted in idle-like states: cells such as "2=" in S_I, or "1=" in SN,
// keep the state while running actions 2 or 1 instead of the row's own action. Requests 0x8058 and
// 0x8078 both map to event 17, and 0x8068 and 0x8088 both map to event 19, with identical cells.
TEST_F(StateTbl, ServerCellsOfEveryEvent) {
  //                    S_I   SB    SA    ST    SN    SC    SR    SS    SE
  const std::vector<Row> rows = {
      {0, 0x8008, 0, "     3>SB  2=    2=    2=    1=    2=    2=    2=    2=   "},
      {1, 0x80D2, 0, "     .     4>SA  .     .     .     .     .     .     .    "},
      {2, 0x81A2, kOther, ".     4>S_I .     .     .     .     .     .     .    "},
      {3, 0x8018, 0, "     2=    2=    5>SE  2=    1=    2=    2=    2=    2=   "},
      {4, 0x80E2, 0, "     .     .     .     .     .     .     .     .     6>S_I"},
      {5, 0x81B2, kOther, ".     .     .     .     .     .     .     .     6>SA "},
      {6, 0x80D8, 0, "     .     .     .     .     .     .     .     1>SA  .    "},
      {7, 0x8028, 0, "     2=    2=    7>ST  2=    1=    2=    2=    2=    2=   "},
      {8, 0x81C2, kOther, ".     .     .     8>SS  .     8>SS  8>SS  .     .    "},
      {9, 0x8038, 0, "     2=    2=    2=    9>SC  9>SC  2=    2=    2=    2=   "},
      {10, 0x8102, 0, "    .     .     10=   .     .     10>SA .     10=   .    "},
      {11, 0x81D2, k8208, ".     .     10=   .     .     10>ST .     10=   .    "},
      {12, 0x81D2, kRollback, ".   .     10=   .     .     10>SN .     10=   .    "},
      {13, 0x8048, 0, "    2=    2=    2=    11>SR 11>SR 2=    2=    2=    2=   "},
      {14, 0x8112, 0, "    .     .     12=   .     .     .     12>SA 12=   .    "},
      {15, 0x81E2, kOther, ".    .     12=   .     .     .     12>ST 12=   .    "},
      {16, 0x81E2, kRollback, ".   .     12=   .     .     .     12>SN 12=   .    "},
      {17, 0x8058, 0, "    2=    2=    13=   13=   1=    2=    2=    2=    2=   "},
      {17, 0x8078, 0, "    2=    2=    13=   13=   1=    2=    2=    2=    2=   "},
      {18, 0x8122, 0, "    .     .     14=   14=   .     14=   14=   14=   14=  "},
      {18, 0x81F2, k8208, ".     .     14=   14=   .     14=   14=   14=   14=  "},
      {19, 0x8068, 0, "    2=    2=    15=   15=   1=    2=    2=    2=    2=   "},
      {19, 0x8088, 0, "    2=    2=    15=   15=   1=    2=    2=    2=    2=   "},
      {20, 0x8132, 0, "    .     .     16=   16=   .     16=   16=   16=   16=  "},
      {20, 0x8202, kOther, ".    .     16=   16=   .     16=   16=   16=   16=  "},
      {22, 0x8142, 0, "    .     .     18=   18=   .     18=   18=   18=   18=  "},
      {22, 0x8212, kOther, ".    .     18=   18=   .     18=   18=   18=   18=  "},
      {24, 0x8152, 0, "    .     .     20=   20=   .     20=   20=   20=   20=  "},
      {24, 0x8222, kOther, ".    .     20=   20=   .     20=   20=   20=   20=  "},
      {25, 0x8098, 0, "    2=    2=    21=   21=   1=    2=    2=    2=    2=   "},
      {26, 0x8162, 0, "    .     .     22=   22=   .     22=   22=   22=   22=  "},
      {26, 0x8232, k8208, ".     .     22=   22=   .     22=   22=   22=   22=  "},
      {27, 0x8232, k8213, ".     .     .     23>SN .     23=   23=   22=   .    "},
      {28, 0x80A8, 0, "    2=    2=    24=   24=   1=    2=    2=    2=    2=   "},
      {29, 0x8172, 0, "    .     .     25=   25=   .     25=   25=   25=   25=  "},
      {29, 0x8242, kOther, ".    .     25=   25=   .     25=   25=   25=   25=  "},
      {30, 0x80B8, 0, "    2=    2=    26=   26=   1=    2=    2=    2=    2=   "},
      {31, 0x8182, 0, "    .     .     27=   27=   .     27=   27=   27=   27=  "},
      {31, 0x8252, kOther, ".    .     27=   27=   .     27=   27=   27=   27=  "},
      {32, 0x8252, k8213, ".     .     .     28>SN .     28=   28=   27=   .    "},
      {33, 0x80C8, 0, "    2=    2=    29=   29=   1=    2=    2=    2=    2=   "},
      {34, 0x8192, 0, "    .     .     30=   30=   .     30=   30=   30=   30=  "},
      {34, 0x8262, kOther, ".    .     30=   30=   .     30=   30=   30=   30=  "},
  };
  // Runs the server rows against the server event table, check, event-number function and state
  // names, over kRdaServerStates states, in both families.
  verify(rows, &RDA_aseServerEventTbl, RDA_serverStateCk, getServerEventNo, RDA_getServerState, kRdaServerStates);
  // No code reaches rows 21 and 23 (R-Open and R-Close requests use rows
  // 17 and 19); they hold the same cells with actions of their own.
  const std::pair<uint32_t, const char*> unreached[] = {
      {21, "2=    2=    17=   17=   1=    2=    2=    2=    2=   "},
      {23, "2=    2=    19=   19=   1=    2=    2=    2=    2=   "},
  };
  // Rows 21 and 23 are read from the stored table instead, because no event code yields them.
  for (const auto& [event, want] : unreached) {
    std::istringstream cells(want);
    for (uint32_t s = 0; s < kRdaServerStates; ++s) {
      std::string w;
      cells >> w;
      // The table is laid out row by row, one cell per state: cell (event, s) sits at event ×
      // kRdaServerStates + s.
      const uint32_t cell = serverStateTbl[event * kRdaServerStates + s];
      // A stored cell packs the action above the low octet and the next state in the low octet.
      // For example, 0x1105 would read as action 17 with next state 5 and print as "17>" plus that
      // state's name.
      EXPECT_EQ(cellText({static_cast<int>(cell >> 8), cell & 0xFF}, RDA_getServerState), w) << event;
    }
  }
}

// Each entry is the value `RDA_getServerInvSeqInfo` gives for a request arriving in that state. -1
// stands for no diagnostic, and some requests also get -1 in states where the table accepts them.
TEST_F(StateTbl, ServerInvalidSequenceDiagnosticsOfEveryRequest) {
  //                         S_I SB SA ST SN SC SR SS SE
  const std::vector<std::pair<RdaEventCode, std::array<int32_t, 9>>> rows = {
      {0x8008, {-1, 2, 3, 3, -1, 3, 3, 3, 7}},
      {0x8018, {1, 2, -1, 5, -1, 6, 6, 4, 7}},
      {0x8028, {1, 2, -1, 5, -1, 6, 6, 4, 7}},
      {0x8038, {1, 2, 4, -1, -1, 6, 6, 4, 7}},
      {0x8048, {1, 2, 4, -1, -1, 6, 6, 4, 7}},
      {0x8058, {1, 2, -1, -1, -1, 6, 6, 4, 7}},
      {0x8068, {1, 2, -1, -1, -1, 6, 6, 4, 7}},
      {0x8078, {1, 2, -1, -1, -1, 6, 6, 4, 7}},
      {0x8088, {1, 2, -1, -1, -1, 6, 6, 4, 7}},
      {0x8098, {1, 2, -1, -1, -1, 6, 6, 4, 7}},
      {0x80A8, {1, 2, -1, -1, -1, 6, 6, 4, 7}},
      {0x80B8, {1, 2, -1, -1, -1, 6, 6, 4, 7}},
      {0x80C8, {1, 2, -1, -1, -1, 6, 6, 4, 7}},
      {0x80D8, {-1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {0x8102, {-1, -1, -1, -1, -1, -1, -1, -1, -1}},  // a response: no request of the table
  };
  // One control block serves every row. Only its state is changed between calls.
  stateCkCB* cb = RDA_initStateCk(&RDA_aseServerEventTbl, kRecorders.data(), RDA_IDU_IN_AEHDR);
  ASSERT_NE(cb, nullptr);
  // Only the event code is filled in, so the answer can depend on nothing but the code and
  // `cb->state`.
  GIDU g{};
  for (const auto& [code, want] : rows) {
    g.event = code;
    for (uint32_t s = 0; s < kRdaServerStates; ++s) {
      cb->state = s;
      EXPECT_EQ(RDA_getServerInvSeqInfo(cb, &g), want[s]) << std::hex << code << " in " << RDA_getServerState(s);
    }
  }
  RDA_termStateCk(cb);
  // Expects the fixture's trace to hold this line after the rows have run. The line names an event
  // the server table does not know.
  EXPECT_TRUE(traced("*** RDA_getServerInvSeqInfo: invalid event for Server State Table"));
}

// Any tag can be decoded from the wire, and getting an event code for it
// must not read beyond the 312 rows: a private [99] received becomes
// 0x18318, whose row would be 396.
TEST_F(StateTbl, EventCodesBeyondTheTablesAreNoEventsOfEitherRole) {
  // One control block per role, both with the recording actions, so any action reached here would
  // show in gRan.
  stateCkCB* client = RDA_initStateCk(&RDA_aseClientEventTbl, kRecorders.data(), RDA_IDU_IN_AEHDR);
  stateCkCB* server = RDA_initStateCk(&RDA_aseServerEventTbl, kRecorders.data(), RDA_IDU_IN_AEHDR);
  ASSERT_NE(client, nullptr);
  ASSERT_NE(server, nullptr);
  // Codes outside both tables: one far beyond, one just past the last client code 0x826A, the
  // largest 16-bit value, and one below 0x8000.
  for (RdaEventCode code : {0x18318u, 0x8270u, 0xFFFFu, 0x7FFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    EXPECT_EQ(RDA_eventTblLookup(&RDA_aseClientEventTbl, code), kRdaNoEvent);
    // A real GIDU is built first so that it has an IDU. Then only its event is replaced by the
    // out-of-range code.
    GIDU* g = gidu(0x8000, 0);
    ASSERT_NE(g, nullptr);
    g->event = code;
    // Kept to show that the checks leave the GIDU's IDU pointer where it was.
    void* idu = g->idu;
    gRan = {};
    // Both role checks refuse with `RDA_ERR_INVALID_EVENT_TYPE` instead of returning 0. The server
    // diagnostic lookup answers -1 for the same code.
    EXPECT_EQ(RDA_clientStateCk(client, g), static_cast<int32_t>(RDA_ERR_INVALID_EVENT_TYPE));
    EXPECT_EQ(RDA_serverStateCk(server, g), static_cast<int32_t>(RDA_ERR_INVALID_EVENT_TYPE));
    EXPECT_EQ(RDA_getServerInvSeqInfo(server, g), -1);
    EXPECT_EQ(gRan.index, -1) << "no action ran";
    EXPECT_EQ(g->event, code);
    EXPECT_EQ(g->idu, idu) << "the GIDU is untouched";
    al_deleteGidu(g);
  }
  // The last row is still read.
  EXPECT_EQ(RDA_eventTblLookup(&RDA_aseClientEventTbl, 0x826A), 45u);
  // A code just above the last valid one already has no event.
  EXPECT_EQ(RDA_eventTblLookup(&RDA_aseClientEventTbl, 0x826F), kRdaNoEvent);
  // Each role's check leaves its own trace line for the refused codes.
  EXPECT_TRUE(traced("*** RDA_clientStateCk: invalid event for Client State Table"));
  EXPECT_TRUE(traced("*** RDA_serverStateCk: invalid event for Server State Table"));
  RDA_termStateCk(client);
  RDA_termStateCk(server);
}

// Real states print as padded three-character names. The two special next states have names of
// their own, and a number past the last state prints as "INVALID", which `cellText` replaces by
// the number.
TEST_F(StateTbl, StateNames) {
  EXPECT_STREQ(RDA_getClientState(RDA_C_I), "C_I");
  EXPECT_STREQ(RDA_getClientState(RDA_CE), "CE ");
  EXPECT_STREQ(RDA_getClientState(kRdaStateUnchanged), "C_NC");
  EXPECT_STREQ(RDA_getClientState(kRdaStateRefused), "CINV");
  EXPECT_STREQ(RDA_getClientState(8), "INVALID");
  EXPECT_STREQ(RDA_getServerState(RDA_SS), "SS ");
  EXPECT_STREQ(RDA_getServerState(RDA_SE), "SE ");
  EXPECT_STREQ(RDA_getServerState(kRdaStateUnchanged), "S_NC");
  EXPECT_STREQ(RDA_getServerState(kRdaStateRefused), "SINV");
  EXPECT_STREQ(RDA_getServerState(9), "INVALID");
}

}  // namespace
