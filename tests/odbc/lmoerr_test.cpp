/*
 * Tests the diagnostic records kept on environment, connection and statement handles: the built-in
 * SQLSTATE table, records composed from a table row plus caller text, lmoError popping the oldest
 * record into caller buffers, and a message file's ODBC section replacing the table. The
 * Diagnostics fixture builds the table before each test and empties all three handles' lists
 * afterwards, so each test starts with empty lists. OdbcMessageFile points the configuration at a
 * sandboxed ini file and frees the table around each test, so each lmo_initErrorStateTable call
 * reads the file anew.
 */
#include "src/odbc/lmoerr.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "src/odbc/lmo.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/runtime/qvinfo.h"
#include "support/cli_blocks.h"
#include "support/locale.h"
#include "support/message_file.h"
#include "support/recordset.h"
#include "support/sandbox.h"

namespace {

// Holds one lmoError call's return code and every value it wrote back.
struct Popped {
  int16_t rc;
  std::wstring state;
  int32_t native;
  std::wstring message;
  int16_t length;
};

// Prefills native and length with -7 so an output left unwritten shows; the default size of 2049
// leaves room for every message these tests build.
Popped pop(LmoEnv* env, LmoDbc* dbc, LmoStmt* stmt, int16_t size = 2049) {
  wchar_t state[kLmoSqlStateChars] = L"";
  std::wstring buf(static_cast<size_t>(size) + 2, L'#');  // guard characters behind the buffer
  int32_t native = -7;
  int16_t length = -7;
  Popped p{};
  p.rc = lmoError(env, dbc, stmt, state, &native, buf.data(), size, &length);
  p.state = state;
  p.native = native;
  // The character at index size is the first guard, so it still being '#' proves lmoError wrote at
  // most size characters.
  EXPECT_EQ(buf[static_cast<size_t>(size)], L'#');
  p.message = buf.c_str();
  p.length = length;
  return p;
}

class Diagnostics : public ::testing::Test {
 protected:
  // Every test here needs the table built; lmo_initErrorStateTable returns 1 on success.
  void SetUp() override { ASSERT_EQ(lmo_initErrorStateTable(), 1); }
  // Empties the lists so records a test leaves unpopped do not outlive it.
  void TearDown() override {
    lmoClearErrorList(&env_.errors);
    lmoClearErrorList(&dbc_.errors);
    lmoClearErrorList(&stmt_.errors);
  }
  LmoEnv env_{};
  LmoDbc dbc_{};
  LmoStmt stmt_{};
};

TEST(SqlStateTable, BuiltInRowsAreTheDriversIndices) {
  struct Row {
    int index;
    const wchar_t* state;
    const wchar_t* message;
  };
  // Row 77's message keeps its trailing space exactly as the table holds it.
  const Row rows[] = {
      {0, L"00000", L"Success"},
      {4, L"01004", L"Success with warning - Data, right truncation"},
      {46, L"37000", L"Syntax error or access violation in PREPARE or EXECUTE IMMEDIATE"},
      {52, L"S1001", L"Memory allocation failure"},
      {61, L"S1090", L"Invalid string or buffer length"},
      {77, L"S1108", L"Concurrency option out of range "},
      {80, L"S1C00", L"Driver not capable"},
      {83, L"99000", L"Yet to classify the error state"},
      {84, L"01S02", L"Option value changed"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(ODBC_gSQLStateTable[r.index].sqlState, r.state) << r.index;
    EXPECT_STREQ(ODBC_gSQLStateTable[r.index].message, r.message) << r.index;
  }
  // Every row's state, not just the sampled ones, is exactly five characters.
  for (int i = 0; i < kLmoErrorRows; ++i) EXPECT_EQ(std::wcslen(ODBC_gSQLStateTable[i].sqlState), 5u) << i;
}

// Codes without a name, such as 3 and -3, map to an empty string.
TEST(ReturnCodeNames, EveryCodeAndTheRest) {
  const std::pair<int32_t, const char*> names[] = {
      {0, "SQL_SUCCESS"},   {1, "SQL_SUCCESS_WITH_INFO"}, {2, "SQL_STILL_EXECUTING"}, {99, "SQL_NEED_DATA"},
      {100, "SQL_NO_DATA"}, {110, "SQL_ROWLIMIT_EXCEEDED"}, {-1, "SQL_ERROR"},         {-2, "SQL_INVALID_HANDLE"},
      {3, ""},              {-3, ""},
  };
  for (const auto& [code, name] : names) EXPECT_STREQ(MapRetCodeToStr(code), name) << code;
}

TEST_F(Diagnostics, AddErrorComposesRowMessageAndText) {
  // kLmoErrorRows is one past the last row and -1 is below the first; both are dropped without
  // adding a record.
  lmoAddError(&dbc_.errors, kLmoErrorRows, 5, "x");  // out of range: nothing
  EXPECT_EQ(dbc_.errors.count, 0u);
  lmoAddError(&dbc_.errors, -1, 5, nullptr);
  EXPECT_EQ(dbc_.errors.count, 0u);

  // Composed as row text, " - ", then the text: "Option value changed" (20) + 3 + 1 gives the 24
  // checked as length.
  lmoAddError(&dbc_.errors, 84, 5, "x");
  // With null text the row's message stands alone.
  lmoAddError(&dbc_.errors, 80, 0, nullptr);
  lmoAddErrorW(&dbc_.errors, 61, 9, L"SQLConnectW: Bad length of DSN");
  EXPECT_EQ(dbc_.errors.count, 3u);

  Popped p = pop(nullptr, &dbc_, nullptr);
  EXPECT_EQ(p.rc, 0);
  EXPECT_EQ(p.state, L"01S02");
  EXPECT_EQ(p.native, 5);
  EXPECT_EQ(p.message, L"Option value changed - x");
  EXPECT_EQ(p.length, 24);
  p = pop(nullptr, &dbc_, nullptr);
  EXPECT_EQ(p.state, L"S1C00");
  EXPECT_EQ(p.message, L"Driver not capable");
  p = pop(nullptr, &dbc_, nullptr);
  EXPECT_EQ(p.message, L"Invalid string or buffer length - SQLConnectW: Bad length of DSN");
  EXPECT_EQ(p.native, 9);
  // Records pop oldest first, each pop removes one, and an empty list gives 100.
  EXPECT_EQ(pop(nullptr, &dbc_, nullptr).rc, 100);
  EXPECT_EQ(dbc_.errors.count, 0u);
}

// Both the narrow and the wide form cap the whole message at 1023 characters, so after the
// 23-character row prefix 1000 characters of the 3000 remain.
TEST_F(Diagnostics, AddErrorCutsAt1023Characters) {
  const std::string text(3000, 'y');
  lmoAddError(&stmt_.errors, 1, 0, text.c_str());
  lmoAddErrorW(&stmt_.errors, 1, 0, std::wstring(3000, L'z').c_str());
  for (wchar_t fill : {L'y', L'z'}) {
    const Popped p = pop(nullptr, nullptr, &stmt_);
    EXPECT_EQ(p.message.size(), 1023u);
    EXPECT_EQ(p.message.substr(0, 23), L"Success with warning - ");
    EXPECT_EQ(p.message.back(), fill);
  }
}

// Under UTF-8 the two bytes C3 A9 decode to é; under "C" the single byte E9 is widened by its
// value to U+00E9, so both records read the same.
TEST_F(Diagnostics, EightBitTextWidensThroughTheLocaleElseByValue) {
  {
    LocaleGuard utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    lmoAddError(&env_.errors, 0, 0, "caf\xC3\xA9");
  }
  {
    LocaleGuard c("C");
    lmoAddError(&env_.errors, 0, 0, "caf\xE9");
  }
  EXPECT_EQ(pop(&env_, nullptr, nullptr).message, L"Success - caf\u00E9");
  EXPECT_EQ(pop(&env_, nullptr, nullptr).message, L"Success - caf\u00E9");
}

// A record always says something: one given no message takes its state's
// text from the table, or says that none was given.
TEST_F(Diagnostics, AddSqlStateKeepsFiveCharactersAndGivesAMessageToNone) {
  // The six-character state is cut to five, and a null message becomes a sentence naming that
  // state.
  EXPECT_EQ(lmoAddSQLState(&env_.errors, "HY0001", 3, nullptr), 0);
  EXPECT_EQ(lmoAddSQLStateW(&env_.errors, L"42S02", 4, L"no table"), 0);
  // Empty text counts as none here, but 01000 has a table row, so its message comes from the
  // table.
  EXPECT_EQ(lmoAddSQLStateW(&env_.errors, L"01000", 5, L""), 0);
  // A null list adds nothing and returns -1.
  EXPECT_EQ(lmoAddSQLStateW(nullptr, L"42S02", 4, L"no table"), -1);
  Popped p = pop(&env_, nullptr, nullptr);
  EXPECT_EQ(p.state, L"HY000");
  EXPECT_EQ(p.message, L"No message text was given with SQLSTATE HY000");
  EXPECT_EQ(p.length, static_cast<int16_t>(p.message.size()));
  p = pop(&env_, nullptr, nullptr);
  EXPECT_EQ(p.state, L"42S02");
  EXPECT_EQ(p.message, L"no table");
  p = pop(&env_, nullptr, nullptr);
  EXPECT_EQ(p.state, L"01000");
  EXPECT_EQ(p.message, L"Success with warning");
}

// Given a statement, only its list is read, so the connection's record survives; with no statement
// the connection's record is found even with an environment passed, and all-null handles give -2.
TEST_F(Diagnostics, PopUsesTheStatementsListAloneWhenGiven) {
  lmoAddError(&dbc_.errors, 51, 0, nullptr);
  EXPECT_EQ(pop(nullptr, &dbc_, &stmt_).rc, 100);
  EXPECT_EQ(dbc_.errors.count, 1u);
  EXPECT_EQ(pop(&env_, &dbc_, nullptr).state, L"S1000");
  EXPECT_EQ(pop(nullptr, nullptr, nullptr).rc, -2);
}

// A short buffer gets the start of the message and its terminator; the
// length is the whole message's.
TEST_F(Diagnostics, PopIntoShortBufferTerminatesAndGivesFullLength) {
  // A buffer of 5 gets 4 characters and a terminator, while length reports all 20 characters of
  // the message.
  lmoAddSQLStateW(&stmt_.errors, L"S1000", 0, L"abcdefghijklmnopqrst");
  const Popped p = pop(nullptr, nullptr, &stmt_, 5);
  EXPECT_EQ(p.rc, 0);
  EXPECT_EQ(p.message, L"abcd");
  EXPECT_EQ(p.length, 20);
}

// getOdbcError returns 0 while records exist and leaves them in place, 100 on an empty list, and
// -2 with no handle.
TEST_F(Diagnostics, ClearFreesEveryEntry) {
  for (int i = 0; i < 5; ++i) lmoAddError(&stmt_.errors, i, i, "t");
  EXPECT_EQ(stmt_.errors.count, 5u);
  EXPECT_EQ(getOdbcError(nullptr, nullptr, &stmt_), 0);
  EXPECT_EQ(stmt_.errors.count, 5u) << "printing leaves the entries";
  lmoClearErrorList(&stmt_.errors);
  EXPECT_EQ(stmt_.errors.count, 0u);
  EXPECT_EQ(getOdbcError(nullptr, nullptr, &stmt_), 100);
  EXPECT_EQ(getOdbcError(nullptr, nullptr, nullptr), -2);
}


// A call on a connection begins by emptying its records, the driver's and
// the client's; a loss of the association that no call has told yet stays,
// for the call that tells it (with why it was lost).
class ConnectionRecords : public CliBlocksTest {};

// Run twice: ordinary records on both lists are emptied; when a connection-lost record is added
// first, it alone remains, as 08S01 carrying its reason.
TEST_F(ConnectionRecords, ACallEmptiesThemButForAnUntoldLoss) {
  ASSERT_EQ(lmo_initErrorStateTable(), 1);
  LmoDbc dbc{};
  dbc.rdaDbc = &conn;
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "lost" : "open");
    lmoAddError(&dbc.errors, 51, 0, "the driver's");
    RDA_cliAddSQLState(&conn.errors, "S1000", 0, "before", nullptr);
    if (lost) RDA_cliAddErrorFirst(&conn.errors, RDA_CLI_ROW_CONNECTION_LOST, 0, "why it was lost", nullptr);
    RDA_cliAddSQLState(&conn.errors, "HY000", 0, "after", nullptr);
    lmoClearDbcErrors(&dbc);
    EXPECT_EQ(dbc.errors.count, 0u);
    ASSERT_EQ(conn.errors.count, lost ? 1u : 0u);
    if (lost) {
      const RDA_CliError* e = RDA_cliFirstError(&conn.errors);
      EXPECT_EQ(std::wstring(e->sqlState), L"08S01");
      EXPECT_NE(std::wstring(e->message).find(L"why it was lost"), std::wstring::npos);
    }
    RDA_cliClearErrorList(&conn.errors);
  }
  // A second clear with empty lists leaves the client's list at zero.
  lmoClearDbcErrors(&dbc);  // nothing to empty
  EXPECT_EQ(conn.errors.count, 0u);
}

}  // namespace

namespace {

// Section "ODBC" of the message file at the configured schema path.
class OdbcMessageFile : public RecordSetTest {
 protected:
  // Writes an ini whose SchemaPath, with a trailing slash, names the sandbox's schema directory,
  // points the runtime at it, and frees any table built earlier so init reads the file.
  void SetUp() override {
    RecordSetTest::SetUp();
    std::filesystem::create_directories(sandbox_.dir() / "schema");
    std::ofstream("mirodel.ini") << "[COMMON]\nqv_root=/opt/q\nSchemaPath=" << (sandbox_.dir() / "schema").string()
                                 << "/\n";
    ASSERT_EQ(qv_setInfo(QV_INFO_INIFILE, 0, "./mirodel.ini"), 1);
    lmo_freeErrorStateTable();
  }
  void TearDown() override {
    lmo_freeErrorStateTable();
    RecordSetTest::TearDown();
  }
  // Replaces qverror.bin, the file the table is loaded from.
  void write(const std::string& bytes) {
    std::ofstream(sandbox_.dir() / "schema" / "qverror.bin", std::ios::binary) << bytes;
  }
  // Reads the message of the table that lmo_initErrorStateTable last filled.
  static std::wstring rowMessage(int row) { return gSQLStateTable[row].message; }

  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME"};
};

// An 85-row ODBC section replaces every row; row 52's UTF-8 text is widened, the other rows keep
// what rows() generated, and the header records the count.
TEST_F(OdbcMessageFile, SectionOf85RowsReplacesTheBuiltInTable) {
  std::vector<Record> odbc = rows(85, "O");
  odbc[52] = {"S1001", "M\xC3\xA9moire \xC3\xA9puis\xC3\xA9" "e"};
  write(messageFile({{"RDAC", 82, rows(82)}, {"ODBC", 85, odbc}}));
  ASSERT_EQ(lmo_initErrorStateTable(), 1);
  EXPECT_EQ(rowMessage(52), L"M\u00E9moire \u00E9puis\u00E9e");
  EXPECT_EQ(rowMessage(0), L"O0");
  EXPECT_STREQ(gSQLStateTable[7].sqlState, L"00007");
  ASSERT_NE(gBinHeader, nullptr);
  EXPECT_EQ(gBinHeader->section.count, 85);

  LmoEnv env{};
  // Records composed after loading use the file's row.
  lmoAddError(&env.errors, 52, 0, "x");
  wchar_t state[6];
  wchar_t message[64];
  int16_t length = 0;
  ASSERT_EQ(lmoError(&env, nullptr, nullptr, state, nullptr, message, 64, &length), 0);
  EXPECT_STREQ(message, L"M\u00E9moire \u00E9puis\u00E9e - x") << "the file's row, not the built-in one";
}

// An ODBC section with 84 rows, no ODBC section, or one that claims 85 rows but ends after 60:
// init still returns 1 and the built-in text stays.
TEST_F(OdbcMessageFile, ShortMissingOrBrokenSectionsFallBack) {
  const std::string files[] = {
      messageFile({{"ODBC", 84, rows(84, "O")}}),
      messageFile({{"RDAC", 82, rows(82)}}),
      messageFile({{"ODBC", 85, rows(60, "O")}}),  // the file ends early
  };
  for (const std::string& f : files) {
    write(f);
    ASSERT_EQ(lmo_initErrorStateTable(), 1);
    EXPECT_EQ(rowMessage(52), L"Memory allocation failure");
    EXPECT_EQ(rowMessage(84), L"Option value changed");
    lmo_freeErrorStateTable();
  }
}

}  // namespace
