// Client diagnostics: what each row gives, the reading of the lists by the
// ODBC layer, the load-balancing test, and the message file qverror.bin.
#include "src/rdaclient/rdacli_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_conf.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/runtime/qvinfo.h"
#include "support/cli_diag.h"
#include "support/message_file.h"
#include "support/sandbox.h"
#include "support/trace_capture.h"
#include "support/xm_count.h"

namespace {

// Blocks of the three kinds made by hand, entered in the set of live
// blocks; their lists are emptied at the end.
class ClientDiagnostics : public XmCountTest {
 protected:
  // The tags let the handle checks tell each block's kind. Setting conn.env and stmt.conn builds
  // the chain that rda_cliError climbs from a statement to its connection and then its
  // environment. Each block must be linked as live, or BadHandlesAreRefused shows it would be
  // refused with -2.
  void SetUp() override {
    XmCountTest::SetUp();
    env.tag = RDA_CLI_TAG_HENV;
    conn.tag = RDA_CLI_TAG_HDBC;
    conn.env = &env;
    stmt.tag = RDA_CLI_TAG_HSTMT;
    stmt.conn = &conn;
    RDA_cliInitErrorList(&env.errors);
    RDA_cliInitErrorList(&conn.errors);
    RDA_cliInitErrorList(&stmt.errors);
    for (const void* b : {static_cast<const void*>(&env), static_cast<const void*>(&conn),
                          static_cast<const void*>(&stmt)})
      ASSERT_EQ(RDA_cliLinkBlock(b), 1);
  }
  // The lists are cleared before XmCountTest::TearDown runs, so every record the tests added is
  // freed before the base class checks for leaks. Unlinking afterwards takes the three stack
  // blocks out of the live set again.
  void TearDown() override {
    for (RDA_CliErrorList* l : {&env.errors, &conn.errors, &stmt.errors}) RDA_cliClearErrorList(l);
    for (const void* b : {static_cast<const void*>(&env), static_cast<const void*>(&conn),
                          static_cast<const void*>(&stmt)})
      RDA_cliUnlinkBlock(b);
    XmCountTest::TearDown();
  }

  // Pops one diagnostic with a message buffer of `size` characters.
  struct Popped {
    int32_t rc;
    std::string state;
    int32_t native;
    std::string message;
    int32_t length;
  };
  Popped pop(RDA_CliHENV* e, RDA_CliHDBC* c, RDA_CliHSTMT* s, int32_t size = 2100) {
    wchar_t state[6] = L"?????";
    std::vector<wchar_t> message(static_cast<size_t>(size) + 8, L'#');
    message.back() = L'\0';
    int32_t native = -7;
    int32_t length = -7;
    const int32_t rc = rda_cliError(e, c, s, state, &native, message.data(), size, &length);
    EXPECT_EQ(message[static_cast<size_t>(size)], L'#') << "nothing written beyond the buffer";
    // The message is read back only for rc 0 or 100. On a refusal such as -2 the buffer still
    // holds the '#' fill and no terminator inside the given size.
    return {rc, utf8(state), native, rc == 0 || rc == 100 ? utf8(message.data()) : "", length};
  }

  RDA_CliHENV env{};
  RDA_CliHDBC conn{};
  RDA_CliHSTMT stmt{};
};

TEST_F(ClientDiagnostics, EachRowGivesItsStateAndMessage) {
  const std::string longText(3000, 'x');
  struct Case {
    uint32_t index;
    int32_t native;
    const char* text;
    const char* state;
    std::string message;
  };
  // Rows 79 and 80 build the state from the native error, truncated to five characters. For
  // example, 0x1234 in row 79 gives "S2" plus "1234", cut to "S2123". In row 80 the classes give
  // S80, S70, S60, S50, S40 and S30, and class 0x12 falls to S1901. With a null text, row 80
  // reports S1901 even for 0xCD05. Rows 9, 10 and 81 join the caller's text after " - ". Row 10's
  // long text leaves a message of 2047 characters.
  const Case cases[] = {
      {79, 0x1A, "refused", "S201a", "refused"},
      {79, 0x1234, "refused", "S2123", "refused"},
      {79, 0, nullptr, "S1900", "ACSE error: Implementation defined ACSE error"},
      {80, 0x0005, "t", "S8005", "t"},
      {80, 0x8011, "t", "S7011", "t"},
      {80, 0xA0FF, "t", "S60ff", "t"},
      {80, 0xC001, "t", "S5001", "t"},
      {80, 0xCD05, "t", "S4005", "t"},
      {80, 0xCF10, "t", "S3010", "t"},
      {80, 0x1205, "t", "S1901", "t"},
      {80, 0xCD05, nullptr, "S1901", "Duvik proprietary error: Implementation defined Duvik error"},
      {9, 0, nullptr, "08003", "Connection exception - Connection does not exist"},
      {9, 3, "abc", "08003", "Connection exception - Connection does not exist - abc"},
      {10, 0, longText.c_str(), "08004",
       ("Connection exception - Connection failure - " + longText).substr(0, 2047)},
      {81, 0, "Database:x", "08900", "Connection exception - Server lookup Failed - Database:x"},
  };
  // Every case adds to the same connection list, and lastDiag reads the newest record. So after
  // the loop the count equals the number of cases.
  for (const Case& c : cases) {
    RDA_cliAddError(&conn.errors, c.index, c.native, c.text, nullptr);
    const CliDiag d = lastDiag(conn.errors);
    EXPECT_EQ(d.state, c.state) << c.index << " " << std::hex << c.native;
    EXPECT_EQ(d.native, c.native) << c.index;
    EXPECT_EQ(d.message, c.message) << c.index;
  }
  EXPECT_EQ(conn.errors.count, std::size(cases));

  // The trace is captured only around the two adds beyond the table. Row 82 is the first index
  // past the 82 rows numbered 0 to 81. Only the trace for row 82 is checked. The 0xFFFFFFFF add is
  // checked only by the count staying unchanged.
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 8}});
  RDA_cliAddError(&conn.errors, 82, 5, "x", nullptr);
  RDA_cliAddError(&conn.errors, 0xFFFFFFFF, 5, nullptr, nullptr);
  EXPECT_EQ(conn.errors.count, std::size(cases)) << "nothing added outside the table";
  EXPECT_EQ(trace.count("Error index out range errorInx 82, nativeError 0x5"), 1u);
}

// Each UTF-8 text is stored and read back unchanged. The explicit-state adds keep only the first
// five characters of the state, so "42S02long" becomes "42S02". A null message gets a text saying
// none was given. An empty message takes the text of the state's own row in the table.
TEST_F(ClientDiagnostics, UtfEightTextsAndExplicitStates) {
  RDA_cliAddErrorUtf8(&conn.errors, 80, 0, "gr\xC3\xBC\xC3\x9F", nullptr);
  EXPECT_EQ(lastDiag(conn.errors).message, "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(RDA_cliAddSQLStateUtf8(&conn.errors, "42S02long", 12, "caf\xC3\xA9", nullptr), 1);
  EXPECT_EQ(lastDiag(conn.errors).state, "42S02") << "five characters kept";
  EXPECT_EQ(lastDiag(conn.errors).message, "caf\xC3\xA9");
  EXPECT_EQ(RDA_cliAddSQLState(&conn.errors, "HY000", 1, nullptr, nullptr), 1);
  EXPECT_EQ(lastDiag(conn.errors).message, "No message text was given with SQLSTATE HY000")
      << "no message: one that says so, the state being none of the table's";
  EXPECT_EQ(RDA_cliAddSQLStateUtf8(&conn.errors, "24000", 1, "", nullptr), 1);
  EXPECT_EQ(lastDiag(conn.errors).message, "Invalid cursor state") << "an empty one: the state's row";
  EXPECT_EQ(RDA_cliAddSQLStateW(&conn.errors, L"01S02", 2, L"wide", nullptr), 1);
  EXPECT_EQ(lastDiag(conn.errors).state, "01S02");
  EXPECT_EQ(RDA_cliAddSQLStateUtf8(&conn.errors, "HY000", 1, std::string(5000, 'm').c_str(), nullptr), 1);
  EXPECT_EQ(lastDiag(conn.errors).message.size(), 2048u);
  // A text that is no UTF-8 is kept octet by octet rather than lost.
  RDA_cliAddErrorUtf8(&conn.errors, 79, 1, "\xC3(", nullptr);
  // The records added so far are at 121, 123, 126, 129, 131, 133 and 136. That makes the seven
  // counted at 140.
  EXPECT_EQ(cliDiags(conn.errors).back().message.size(), 3u);

  // The add runs under withBudget with a budget of 0. Its record must not appear, so the count
  // stays at the seven records added before it.
  withBudget(0, [&] { return RDA_cliAddSQLState(&conn.errors, "HY000", 1, "m", nullptr); });
  EXPECT_EQ(conn.errors.count, 7u) << "no memory: nothing added";
  RDA_cliClearErrorList(&conn.errors);
  EXPECT_EQ(conn.errors.count, 0u);
  EXPECT_EQ(RDA_cliFirstError(&conn.errors), nullptr);
}

// A list keeps its first records, by every road of adding one; the newest
// can be dropped again down to a count.
TEST_F(ClientDiagnostics, AListKeepsItsFirstRecordsOnly) {
  // The four add functions take turns by i % 4, and the loop adds ten records more than
  // kRdaCliMaxErrors. The wide add at 158 comes last. Each record's text is its loop number, so
  // the records that are kept show where adding stopped.
  for (uint32_t i = 0; i < kRdaCliMaxErrors + 10; ++i) {
    const std::string text = std::to_string(i);
    switch (i % 4) {
      case 0: RDA_cliAddError(&conn.errors, 80, 0, text.c_str(), nullptr); break;
      case 1: RDA_cliAddErrorUtf8(&conn.errors, 80, 0, text.c_str(), nullptr); break;
      case 2: RDA_cliAddSQLState(&conn.errors, "HY000", 0, text.c_str(), nullptr); break;
      default: RDA_cliAddSQLStateUtf8(&conn.errors, "HY000", 0, text.c_str(), nullptr); break;
    }
  }
  RDA_cliAddSQLStateW(&conn.errors, L"HY000", 0, L"late", nullptr);
  const std::vector<CliDiag> kept = cliDiags(conn.errors);
  ASSERT_EQ(kept.size(), kRdaCliMaxErrors);
  EXPECT_EQ(kept.front().message, "0");
  EXPECT_EQ(kept.back().message, std::to_string(kRdaCliMaxErrors - 1));
  // The list is cut down to a count, not by a count. With 2 the records "0" and "1" remain.
  RDA_cliDropNewestErrors(&conn.errors, 2);
  EXPECT_EQ(cliDiags(conn.errors).size(), 2u);
  EXPECT_EQ(lastDiag(conn.errors).message, "1");
  // Asking to keep 5 when only 2 remain leaves the list as it is.
  RDA_cliDropNewestErrors(&conn.errors, 5);
  EXPECT_EQ(conn.errors.count, 2u) << "fewer than kept: nothing dropped";
}

// The record of a lost association goes ahead of every other, into an
// empty list as into a full one, which gives up its newest record for it;
// popping takes it first.
TEST_F(ClientDiagnostics, TheLostAssociationsRecordGoesFirstAndAFullListMakesRoom) {
  // Even alone, the record gets the row's "RDA error: Connection failure" text, joined to the
  // caller's text with " - ".
  RDA_cliAddErrorFirst(&conn.errors, RDA_CLI_ROW_CONNECTION_LOST, 0, "alone", nullptr);
  ASSERT_EQ(cliDiags(conn.errors).size(), 1u);
  EXPECT_EQ(cliDiags(conn.errors).front().message, "RDA error: Connection failure - alone");
  RDA_cliClearErrorList(&conn.errors);
  // The list is filled exactly to capacity, so the front insert at 180 has to drop the newest
  // record, "max-1". That leaves "0" to "max-2" behind the new front record.
  for (uint32_t i = 0; i < kRdaCliMaxErrors; ++i)
    RDA_cliAddSQLState(&conn.errors, "HY000", 0, std::to_string(i).c_str(), nullptr);
  RDA_cliAddErrorFirst(&conn.errors, RDA_CLI_ROW_CONNECTION_LOST, 0, "Protocol error: lost", nullptr);
  const std::vector<CliDiag> kept = cliDiags(conn.errors);
  ASSERT_EQ(kept.size(), kRdaCliMaxErrors);
  EXPECT_EQ(kept.front().state, "08S01");
  EXPECT_EQ(kept.front().message, "RDA error: Connection failure - Protocol error: lost");
  EXPECT_EQ(kept[1].message, "0");
  EXPECT_EQ(kept.back().message, std::to_string(kRdaCliMaxErrors - 2)) << "the newest went";
  // Each pop removes the record it returns. The second pop therefore sees "0", once the 08S01
  // record is gone.
  EXPECT_EQ(pop(nullptr, &conn, nullptr).state, "08S01");
  EXPECT_EQ(pop(nullptr, &conn, nullptr).message, "0");
}

// Only the statement handle is passed each time. Pop drains the statement's list, then follows
// stmt.conn to the connection's list in its order of adding, then conn.env to the environment's
// list.
TEST_F(ClientDiagnostics, PopTakesTheStatementsThenTheConnectionsThenTheEnvironments) {
  RDA_cliAddSQLState(&env.errors, "E0001", 1, "env", nullptr);
  RDA_cliAddSQLState(&conn.errors, "C0001", 2, "conn 1", nullptr);
  RDA_cliAddSQLState(&conn.errors, "C0002", 3, "conn 2", nullptr);
  RDA_cliAddSQLState(&stmt.errors, "S0001", 4, "stmt", nullptr);

  struct Step {
    const char* state;
    int32_t native;
  };
  for (const Step& want : {Step{"S0001", 4}, Step{"C0001", 2}, Step{"C0002", 3}, Step{"E0001", 1}}) {
    const Popped p = pop(nullptr, nullptr, &stmt);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.state, want.state);
    EXPECT_EQ(p.native, want.native);
    // A length of -3 is what comes back when the whole message fits, as
    // ShortBufferGetsATerminatedCutAndTheFullLength also shows for a buffer of 100.
    EXPECT_EQ(p.length, -3);
  }
  // With every list empty, rc is 100, the state is "00000", and native and length are 0.
  const Popped none = pop(nullptr, nullptr, &stmt);
  EXPECT_EQ(none.rc, 100);
  EXPECT_EQ(none.state, "00000");
  EXPECT_EQ(none.native, 0);
  EXPECT_EQ(none.length, 0);
  EXPECT_EQ(pop(nullptr, nullptr, nullptr).rc, 100) << "no handle at all";
  EXPECT_EQ(pop(&env, nullptr, nullptr).rc, 100);
}

// Three equal records are added so that each of the three pops, with its own buffer size, has one
// to take.
TEST_F(ClientDiagnostics, ShortBufferGetsATerminatedCutAndTheFullLength) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  RDA_cliAddSQLState(&conn.errors, "01004", 0, thirty.c_str(), nullptr);
  RDA_cliAddSQLState(&conn.errors, "01004", 0, thirty.c_str(), nullptr);
  RDA_cliAddSQLState(&conn.errors, "01004", 0, thirty.c_str(), nullptr);
  // A size of 10 holds 9 characters plus the terminator. The length reports all 30 characters, so
  // the caller can tell the message was cut.
  const Popped cut = pop(nullptr, &conn, nullptr, 10);
  EXPECT_EQ(cut.message, thirty.substr(0, 9));
  EXPECT_EQ(cut.length, 30);
  const Popped exact = pop(nullptr, &conn, nullptr, 30);
  EXPECT_EQ(exact.message, thirty.substr(0, 29)) << "30 characters need 31";
  EXPECT_EQ(exact.length, 30);
  const Popped whole = pop(nullptr, &conn, nullptr, 100);
  EXPECT_EQ(whole.message, thirty);
  EXPECT_EQ(whole.length, -3);
}

TEST_F(ClientDiagnostics, BadHandlesAreRefused) {
  RDA_CliHDBC stranger{};
  stranger.tag = RDA_CLI_TAG_HDBC;  // the right tag, but never a live block
  struct Case {
    const char* what;
    RDA_CliHENV* e;
    RDA_CliHDBC* c;
    RDA_CliHSTMT* s;
  };
  // Each case passes a block through a parameter of the wrong kind, except the last. Stranger has
  // the right tag but was never linked. rda_cliError and rda_cliGetError both refuse every case
  // with -2.
  const Case cases[] = {
      {"statement as connection", nullptr, reinterpret_cast<RDA_CliHDBC*>(&stmt), nullptr},
      {"connection as statement", nullptr, nullptr, reinterpret_cast<RDA_CliHSTMT*>(&conn)},
      {"connection as environment", reinterpret_cast<RDA_CliHENV*>(&conn), nullptr, nullptr},
      {"not a live block", nullptr, &stranger, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pop(c.e, c.c, c.s).rc, -2) << c.what;
    char state[6];
    char message[16];
    EXPECT_EQ(rda_cliGetError(c.e, c.c, c.s, state, message, sizeof message, 1), -2) << c.what;
  }
  char state[6];
  char message[16];
  EXPECT_EQ(rda_cliGetError(nullptr, nullptr, nullptr, state, message, sizeof message, 1), -2);

  // Once unlinked, the statement is refused even though its tag and contents are unchanged. It is
  // linked again so that TearDown's unlink finds it live.
  RDA_cliUnlinkBlock(&stmt);
  EXPECT_EQ(pop(nullptr, nullptr, &stmt).rc, -2) << "a block no longer live";
  RDA_cliLinkBlock(&stmt);
}

TEST_F(ClientDiagnostics, GetErrorReadsWithoutRemovingAndOnlyAGivenStatementsList) {
  RDA_cliAddSQLState(&conn.errors, "C0001", 0, "first", nullptr);
  RDA_cliAddSQLState(&conn.errors, "C0002", 0, "second message", nullptr);
  char state[6];
  char message[8];
  // rda_cliGetError reads only the list of the handle it is given. rda_cliError falls back up the
  // chain instead.
  EXPECT_EQ(rda_cliGetError(nullptr, nullptr, &stmt, state, message, sizeof message, 1), 100)
      << "the statement's own list is empty";
  EXPECT_EQ(pop(nullptr, nullptr, &stmt).state, "C0001") << "while rda_cliError falls back to the connection's";

  RDA_cliAddSQLState(&conn.errors, "C0003", 0, "third", nullptr);
  // First = 1 starts at the oldest record. The 8-byte buffer holds 7 characters and the
  // terminator, which gives "second ".
  ASSERT_EQ(rda_cliGetError(nullptr, &conn, nullptr, state, message, sizeof message, 1), 0);
  EXPECT_STREQ(state, "C0002");
  EXPECT_STREQ(message, "second ") << "cut to the buffer, terminated";
  // First = 0 moves on from the last record read. After C0003 nothing is left, so the next call
  // returns 100.
  ASSERT_EQ(rda_cliGetError(nullptr, &conn, nullptr, state, message, sizeof message, 0), 0);
  EXPECT_STREQ(state, "C0003");
  EXPECT_EQ(rda_cliGetError(nullptr, &conn, nullptr, state, message, sizeof message, 0), 100);
  ASSERT_EQ(rda_cliGetError(nullptr, &conn, nullptr, state, message, sizeof message, 1), 0);
  EXPECT_STREQ(state, "C0002") << "first = 1 restarts";
  EXPECT_EQ(conn.errors.count, 2u) << "nothing removed";

  // The entry the cursor points at goes away: the walk ends, nothing stale is read.
  EXPECT_EQ(pop(nullptr, &conn, nullptr).state, "C0002");
  // At this point the read cursor rests on C0002, which the first pop has just removed. The C0004
  // added next is not reached with first = 0, so no stale entry is read.
  EXPECT_EQ(pop(nullptr, &conn, nullptr).state, "C0003");
  RDA_cliAddSQLState(&conn.errors, "C0004", 0, "fourth", nullptr);
  EXPECT_EQ(rda_cliGetError(nullptr, &conn, nullptr, state, message, sizeof message, 0), 100);
  RDA_cliClearErrorList(&conn.errors);
  EXPECT_EQ(rda_cliGetError(nullptr, &conn, nullptr, state, message, sizeof message, 1), 100);
  // The state is set to "00000" even when rda_cliGetError finds nothing.
  EXPECT_STREQ(state, "00000");
}

TEST_F(ClientDiagnostics, LoadBalancingRefusalIsToldByItsBracketedNumberAtTheEnd) {
  struct Case {
    const char* message;
    int32_t result;
  };
  // Only a bracketed number at the very end counts. 2164260865 is the unsigned reading of the same
  // 32 bits as -2130706431 and also counts. A neighbouring value does not. A message made of the
  // bracket alone, a lone "]", and a missing "[" all give 0.
  const Case cases[] = {
      {"Server busy, try another [-2130706431]", 1},
      {"[-2130706431] Server busy", 0},
      {"Server busy [2164260865]", 1},
      {"Server busy [-2130706432]", 0},
      {"[-2130706431]", 0},
      {"]", 0},
      {"Server busy -2130706431]", 0},
  };
  EXPECT_EQ(rda_cli_IsLoadBalancingError(&conn), 0) << "empty list";
  for (const Case& c : cases) {
    RDA_cliClearErrorList(&conn.errors);
    RDA_cliAddSQLState(&conn.errors, "HZ180", 0, c.message, nullptr);
    // The second record always ends with the matching number. The results still follow the first
    // record alone, so only the oldest record is examined.
    RDA_cliAddSQLState(&conn.errors, "HZ180", 0, "later [-2130706431]", nullptr);
    EXPECT_EQ(rda_cli_IsLoadBalancingError(&conn), c.result) << c.message;
  }
  // An environment passed as a connection gives 0, not a refusal code.
  EXPECT_EQ(rda_cli_IsLoadBalancingError(reinterpret_cast<RDA_CliHDBC*>(&env)), 0);
  rda_cli_ClearPrevError(&conn);
  EXPECT_EQ(conn.errors.count, 0u);
}

// ---------------------------------------------------------------------------
// The message file

class MessageFile : public XmCountTest {
 protected:
  void SetUp() override {
    XmCountTest::SetUp();
    // The schema path ends in "/" because qverror.bin is written straight into that directory.
    configure((sandbox_.dir() / "schema").string() + "/");
  }
  void TearDown() override {
    rda_freeErrorStateTable();
    XmCountTest::TearDown();
  }
  void configure(const std::string& schemaPath) {
    std::filesystem::create_directories(sandbox_.dir() / "schema");
    // mirodel.ini is written to the working directory and then registered through qv_setInfo.
    // configure can therefore be called again with a new SchemaPath, as the overlong-path test
    // does.
    std::ofstream("mirodel.ini") << "[COMMON]\nqv_root=/opt/q\nSchemaPath=" << schemaPath << "\n";
    ASSERT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, "./mirodel.ini"), 1);
  }
  void write(const std::string& bytes) {
    std::ofstream(sandbox_.dir() / "schema" / "qverror.bin", std::ios::binary) << bytes;
  }
  static bool builtIn() {
    // Every row, state and message, of the table in use must equal RDAC_gSQLStateTable. A single
    // differing row makes the result false.
    for (uint32_t r = 0; r < kRdaCliErrorRows; ++r)
      if (utf8(rda_cliRowState(r)) != utf8(RDAC_gSQLStateTable[r].sqlState) ||
          utf8(rda_cliRowMessage(r)) != utf8(RDAC_gSQLStateTable[r].message))
        return false;
    return true;
  }

  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME"};
};

TEST_F(MessageFile, RdacSectionReplacesTheBuiltInTable) {
  std::vector<Record> rs = rows(82);
  rs[5] = {"\xC3\x84" "B", "Sp\xC3\xA4ter"};
  // The file has an ODBC section of 85 rows as well as an RDAC one. Row 0 reading "R0" rather than
  // an ODBC text shows that only the RDAC section is loaded.
  write(messageFile({{"ODBC", 85, rows(85, "O")}, {"RDAC", 82, rs}}));
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 0xFFFF}});
  ASSERT_EQ(rda_initErrorStateTable(), 1);
  EXPECT_FALSE(builtIn());
  EXPECT_EQ(utf8(rda_cliRowState(0)), "00000");
  EXPECT_EQ(utf8(rda_cliRowMessage(0)), "R0");
  EXPECT_EQ(utf8(rda_cliRowState(5)), "\xC3\x84" "B");
  EXPECT_EQ(utf8(rda_cliRowMessage(5)), "Sp\xC3\xA4ter");
  EXPECT_EQ(utf8(rda_cliRowMessage(81)), "R81");
  // After a successful load, gRDABinHeader keeps the header with its two sections and points at
  // the section that was chosen.
  ASSERT_NE(gRDABinHeader.section, nullptr);
  EXPECT_STREQ(gRDABinHeader.section->name, "RDAC");
  EXPECT_EQ(gRDABinHeader.header->sectionCount, 2);
  EXPECT_TRUE(trace.contains("Attempting to open: "));
  EXPECT_TRUE(trace.contains("Creating error message array."));

  RDA_CliErrorList list{};
  // A fresh list built after the load takes row 7's text from the file: "R7" joined to the
  // caller's text.
  RDA_cliAddError(&list, 7, 0, "more", nullptr);
  EXPECT_EQ(lastDiag(list).message, "R7 - more") << "diagnostics come from the table in use";
  RDA_cliClearErrorList(&list);
  // A second call returns 1 without rebuilding the table.
  EXPECT_EQ(rda_initErrorStateTable(), 1) << "built once";
}

TEST_F(MessageFile, LongMessageIsCutAndTheNextRecordReadWhole) {
  std::vector<Record> rs = rows(82);
  rs[3].message = std::string(3000, 'L');
  // The 3000-character message is longer than the 2048 the table keeps. Record 4 reading
  // "00004"/"R4" shows that the rest of the long text was skipped, not taken as the next record.
  write(messageFile({{"RDAC", 82, rs}}));
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 0xFFFF}});
  ASSERT_EQ(rda_initErrorStateTable(), 1);
  EXPECT_EQ(utf8(rda_cliRowMessage(3)), std::string(2048, 'L'));
  EXPECT_EQ(utf8(rda_cliRowState(4)), "00004");
  EXPECT_EQ(utf8(rda_cliRowMessage(4)), "R4");
  EXPECT_TRUE(trace.contains("Message 3 was too long and has been truncated to 2048 characters."));
}

TEST_F(MessageFile, CountAboveTheTableReadsOnlyItsRows) {
  // The section claims 99999 messages but holds 82. Loading reads only the table's rows and still
  // succeeds.
  write(messageFile({{"RDAC", 99999, rows(82)}}));
  ASSERT_EQ(rda_initErrorStateTable(), 1);
  EXPECT_EQ(utf8(rda_cliRowMessage(81)), "R81");
}

TEST_F(MessageFile, BadFilesFallBackToTheBuiltInTable) {
  const std::string good = messageFile({{"RDAC", 82, rows(82)}});
  std::vector<Record> badUtf8 = rows(82);
  badUtf8[10].message = "bad \xC3( here";
  std::vector<Record> badKey = rows(82);
  badKey[2].keyLength = 6;
  badKey[2].key = "ABCDEF";
  std::vector<Record> zeroKey = rows(82);
  zeroKey[2].keyLength = 0;
  zeroKey[2].key = "";
  std::vector<Record> zeroLength = rows(82);
  zeroLength[7].messageLength = 0;
  zeroLength[7].message = "";
  struct Case {
    const char* what;
    std::string bytes;
    const char* trace;
  };
  // Every case still returns 1 with the built-in table, along with its own trace line. Each substr
  // of the good file ends it inside a different field of the last record, and the trace names the
  // field that could not be read. Keys of 6 and 0 octets are both refused.
  const Case cases[] = {
      {"81 rows", messageFile({{"RDAC", 81, rows(81)}}), "Error in binary file, not enough error messages."},
      {"no RDAC section", messageFile({{"ODBC", 85, rows(85)}}), "Desired error section not found in binary file."},
      {"no sections", std::string("Q\0", 2), "Desired error section not found in binary file."},
      {"name without NUL", messageFile({{"RDACXY", 82, rows(82)}}), "Desired error section not found in binary file."},
      {"count 0", messageFile({{"RDAC", 0, rows(82)}}), "Error determining number of errors."},
      {"one octet", "Q", "Error reading header data from binary file."},
      {"short section table", good.substr(0, 10), "Error reading section header data from binary file."},
      {"short message", good.substr(0, good.size() - 2), "Error reading message from binary file."},
      {"short key", good.substr(0, good.size() - 12), "Error reading key from binary file."},
      {"short length", good.substr(0, good.size() - 6), "Error reading message length from binary file."},
      {"no more records", good.substr(0, good.size() - 14), "Error reading key length from binary file."},
      {"bad UTF-8", messageFile({{"RDAC", 82, badUtf8}}),
       "utf8towcs conversion of error message from binary error file failed."},
      {"key of six", messageFile({{"RDAC", 82, badKey}}), "Invalid key length 6 of message 2 in binary file."},
      {"key of none", messageFile({{"RDAC", 82, zeroKey}}), "Invalid key length 0 of message 2 in binary file."},
      {"message length 0", messageFile({{"RDAC", 82, zeroLength}}), "Error determining message length."},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 0xFFFF}});
    ASSERT_EQ(rda_initErrorStateTable(), 1) << c.what;
    EXPECT_TRUE(builtIn()) << c.what;
    EXPECT_TRUE(trace.contains(c.trace)) << c.what;
    EXPECT_TRUE(trace.contains(
        "rda_initErrorStateTableFromCustomFile() was not successful. Internal SQLStateTable will be used."))
        << c.what;
    // A failed load leaves no header behind. The table is freed before the next case so that case
    // reads its own file.
    EXPECT_EQ(gRDABinHeader.header, nullptr) << c.what;
    rda_freeErrorStateTable();
  }
}

TEST_F(MessageFile, MissingFileAndOverlongSchemaPathUseTheBuiltInTable) {
  {
    TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 0xFFFF}});
    // Nothing was written to the schema directory, so the file is reported as not found.
    ASSERT_EQ(rda_initErrorStateTable(), 1);
    EXPECT_TRUE(builtIn());
    EXPECT_TRUE(trace.contains("Binary error message file could not be found."));
    rda_freeErrorStateTable();
  }
  // The path is 501 characters, which the schema path buffer refuses, so the built-in table is
  // used.
  const std::string longPath = "/" + std::string(499, 's') + "/";
  ASSERT_EQ(longPath.size(), 501u);
  configure(longPath);
  TraceCapture trace({{&rda_cliTMHandle, "CLI : ", 0xFFFF}});
  ASSERT_EQ(rda_initErrorStateTable(), 1);
  EXPECT_TRUE(builtIn());
  EXPECT_TRUE(trace.contains("Full schema path too large to fit into buffer."));
}

TEST_F(MessageFile, NoMemoryForTheTableFails) {
  // When memory runs out from the start, the init returns 0 and leaves neither a table nor a
  // header.
  EXPECT_EQ(withoutMemoryAfter(0, [] { return rda_initErrorStateTable(); }), 0);
  EXPECT_EQ(sQLStateTBL, nullptr);
  EXPECT_EQ(gRDABinHeader.header, nullptr);
}

}  // namespace
