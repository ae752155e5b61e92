// The numbered dispatch and the exports in front of it, with the driver's
// own function table or a test table in its place.
#include "src/odbc/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/odbcapi.h"
#include "src/odbc/odbcwide.h"

namespace {

using namespace std::chrono_literals;

// What the last test-table call saw.
struct Seen {
  // The argument words the dispatch passed, as many as the recording entry was told to copy.
  std::vector<uint64_t> words;
  // The scalar arguments, read during the call (their copies live in the
  // export's frame only until it returns).
  std::map<int, int64_t> scalars;
  // QvGetThreadId as seen inside the call, to tell which thread id the records carried then.
  uint64_t threadId = 0;
  // What getGutilTLS(0) found during the call: the record set keyed to the calling thread at that
  // moment.
  GutilTLS* gutil = nullptr;
  // Whether the driver-wide serialize mutex was held while the call ran; it stays false when there
  // is no such mutex.
  bool driverMutexHeld = false;
  std::wstring text;
  std::vector<int64_t> lengths;
  std::vector<bool> nulls;
};
// Reset to a fresh Seen by each test's SetUp.
Seen gSeen;

// Tries the mutex from a new thread, so a mutex held by the calling thread reads as held. A zero
// result means the probe took it, and the probe gives it back at once. The join makes `held` final
// before it is returned.
bool heldElsewhere(QvMutexHandle m) {
  bool held = false;
  std::thread([&] {
    held = QvTryWaitForThreadSafeObject(m) != 0;
    if (!held) QvReleaseThreadSafeMutex(m);
  }).join();
  return held;
}

// Each recording entry returns 7, so a test can tell that the export returned the entry's result
// unchanged.
int16_t record(uint64_t* w, int32_t count) {
  gSeen.words.assign(w, w + count);
  gSeen.threadId = QvGetThreadId();
  gSeen.gutil = getGutilTLS(0);
  gSeen.driverMutexHeld = hSerializeMutex != nullptr && heldElsewhere(hSerializeMutex);
  return 7;
}

// Matches SQLBindCol and SQLGetData, both six words. Word 1 is the column number, 2 the C type and
// 4 the buffer length.
int16_t recordBind(uint64_t* w) {
  gSeen.scalars = {{1, qvScalarArg<uint16_t>(w, 1)}, {2, qvScalarArg<int16_t>(w, 2)}, {4, qvScalarArg<int64_t>(w, 4)}};
  return record(w, 6);
}
// Matches the ten words of SQLBindParameter. Word 3 is the C type, 4 the SQL type and 5 the column
// size.
int16_t recordBindParameter(uint64_t* w) {
  gSeen.scalars = {{3, qvScalarArg<int16_t>(w, 3)}, {4, qvScalarArg<int16_t>(w, 4)}, {5, qvScalarArg<int64_t>(w, 5)}};
  return record(w, 10);
}
// A fetch passes one word, the statement handle.
int16_t recordFetch(uint64_t* w) { return record(w, 1); }

// conn_ is declared before stmt_ because stmt_ takes it. table_ swaps a copy of the driver's
// function table in for the test and restores the driver's own on destruction, so entries set by a
// test last only for that test.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override { attachDriverOnce(); gSeen = Seen{}; }
  TestConnection conn_;
  TestStatement stmt_{conn_};
  FuncTable table_;
};

// The ODBC 3 date, time and timestamp codes 91, 92 and 93 reach the core as 9, 10 and 11. Other
// codes such as 1 and -8 pass as given. For SQLBindParameter both the C type and the SQL type are
// mapped, and the column size of 10 is passed on as is.
TEST_F(Dispatch, ScalarsArriveByAddressAndDateTypesAsTheirOdbc2Codes) {
  table_[QV_FN_BINDCOL] = recordBind;
  table_[QV_FN_GETDATA] = recordBind;
  table_[QV_FN_BINDPARAMETER] = recordBindParameter;
  char buffer[64];
  SQLLEN indicator = 0;
  EXPECT_EQ(SQLBindCol(stmt_.handle(), 3, SQL_C_TYPE_TIMESTAMP, buffer, sizeof buffer, &indicator), 7);
  ASSERT_EQ(gSeen.words.size(), 6u);
  EXPECT_EQ(qvPtrArg<SQLHSTMT>(gSeen.words.data(), 0), stmt_.handle());
  EXPECT_EQ(gSeen.scalars[1], 3);
  EXPECT_EQ(gSeen.scalars[2], SQL_C_TIMESTAMP);
  EXPECT_EQ(qvPtrArg<char*>(gSeen.words.data(), 3), buffer);
  EXPECT_EQ(gSeen.scalars[4], 64);
  EXPECT_EQ(qvPtrArg<SQLLEN*>(gSeen.words.data(), 5), &indicator);

  // Pairs of the type code given to the export and the code the core must see.
  const std::pair<SQLSMALLINT, SQLSMALLINT> types[] = {{91, 9}, {92, 10}, {93, 11}, {1, 1}, {-8, -8}};
  for (const auto& [given, passed] : types) {
    EXPECT_EQ(SQLGetData(stmt_.handle(), 1, given, buffer, 8, &indicator), 7);
    EXPECT_EQ(gSeen.scalars[2], passed) << given;
    EXPECT_EQ(SQLBindParameter(stmt_.handle(), 2, SQL_PARAM_INPUT, given, given, 10, 0, buffer, 8, &indicator), 7);
    EXPECT_EQ(gSeen.scalars[3], passed) << given;
    EXPECT_EQ(gSeen.scalars[4], passed) << given;
    EXPECT_EQ(gSeen.scalars[5], 10);
  }
}

// Numbers outside the table, including 0 and -1, make the dispatch return -1 and set the context's
// result to 65535 in 16 bits.
TEST_F(Dispatch, NumbersOutsideTheTableFail) {
  LmoTLS* ctx = conn_.dbc()->tls.lmo;
  for (int32_t number : {0, 47, -1}) {
    // Cleared first so the 65535 must come from this call.
    ctx->result = 0;
    EXPECT_EQ(QvExecFuncOnThread(ctx, number, 0, nullptr), -1) << number;
    EXPECT_EQ(static_cast<uint16_t>(ctx->result), 65535) << number;
  }
  // A refused number leaves the caller's records keyed to its own thread id.
  EXPECT_EQ(conn_.dbc()->tls.gutil->ownerThreadId, QvGetThreadId()) << "kept by the caller for its next call";
}

// A call from a new thread sees the connection's records under that thread's id. After the thread
// ends, the first word of the lmo and session records reads 0, and so does the thread id of the xm
// cache slot.
TEST_F(Dispatch, MultiThreadedCallSeesTheConnectionsRecordsUnderItsOwnId) {
  table_[QV_FN_FETCH] = recordFetch;
  // The rest of this test relies on the driver being left multi-threaded after start-up.
  ASSERT_EQ(QvIsMultiThreaded(), 1);
  std::thread([&] { EXPECT_EQ(SQLFetch(stmt_.handle()), 7); }).join();
  EXPECT_NE(gSeen.threadId, 0u);
  EXPECT_EQ(gSeen.gutil, conn_.dbc()->tls.gutil) << "found by the caller's id during the call";
  EXPECT_FALSE(gSeen.driverMutexHeld);
  for (void* r : {static_cast<void*>(conn_.dbc()->tls.lmo), static_cast<void*>(conn_.dbc()->tls.session)})
    EXPECT_EQ(*static_cast<uint64_t*>(r), 0u) << "parked when the calling thread ended";
  EXPECT_EQ(conn_.dbc()->tls.xm->cacheSlot->threadId.load(), 0u);
}

TEST_F(Dispatch, SingleThreadedCallsRunUnderTheDriverMutex) {
  table_[QV_FN_FETCH] = recordFetch;
  // Multi-threading is switched back on right after the call, before any expectation, so later
  // tests run in the usual mode.
  QvSetMultiThread(0);
  const SQLRETURN rc = SQLFetch(stmt_.handle());
  QvSetMultiThread(1);
  EXPECT_EQ(rc, 7);
  EXPECT_TRUE(gSeen.driverMutexHeld);
  // In single-threaded mode the call sees glMainThreadId, and the connection's records get no
  // thread id of their own.
  EXPECT_EQ(gSeen.threadId, glMainThreadId);
  EXPECT_EQ(conn_.dbc()->tls.gutil->ownerThreadId, 0u) << "no thread id changes";
}

// A call that waits until `peers` calls are inside at once, or a while.
std::atomic<int> gInside{0};
// The largest number of overlapping calls seen since it was last reset.
std::atomic<int> gMostInside{0};
// Raises gMostInside to this call's count. On failure, compare_exchange_weak reloads `most`, and
// the loop ends once `most` is at least `now`. The call then waits up to 150 ms for a second call,
// so a call that runs alone still returns.
int16_t overlapping(uint64_t*) {
  const int now = ++gInside;
  int most = gMostInside.load();
  while (now > most && !gMostInside.compare_exchange_weak(most, now)) {
  }
  const auto until = std::chrono::steady_clock::now() + 150ms;
  while (gInside.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  --gInside;
  return 0;
}

// Fetches on statements of two connections overlap, giving 2. Two fetches on the same statement
// run in turn, giving 1, and the second waits out the first call's 150 ms.
TEST_F(Dispatch, ConnectionsRunAtOnceAndOneConnectionsCallsInTurn) {
  table_[QV_FN_FETCH] = overlapping;
  TestConnection other;
  TestStatement otherStmt(other);
  auto twoCalls = [](SQLHSTMT a, SQLHSTMT b) {
    // Reset before each pair, so each result counts only that pair's overlap.
    gMostInside = 0;
    std::thread t1([&] { SQLFetch(a); });
    std::thread t2([&] { SQLFetch(b); });
    t1.join();
    t2.join();
    return gMostInside.load();
  };
  EXPECT_EQ(twoCalls(stmt_.handle(), otherStmt.handle()), 2);
  EXPECT_EQ(twoCalls(stmt_.handle(), stmt_.handle()), 1);
}

// Each call finds its own connection's records under the caller's id,
// however the calls of one thread and of several move between connections;
// and an environment-level call in between finds the thread's own.
TEST_F(Dispatch, EveryCallFindsItsConnectionsRecordsWhoeverCalledLast) {
  table_[QV_FN_FETCH] = recordFetch;
  TestConnection other;
  TestStatement otherStmt(other);
  // Repeats and alternations of the two statements: the same connection twice running, a switch
  // away and back, and a switch to the other connection and a repeat there.
  const struct {
    SQLHSTMT stmt;
    GutilTLS* gutil;
  } order[] = {{stmt_.handle(), conn_.dbc()->tls.gutil}, {stmt_.handle(), conn_.dbc()->tls.gutil},
               {otherStmt.handle(), other.dbc()->tls.gutil}, {stmt_.handle(), conn_.dbc()->tls.gutil},
               {otherStmt.handle(), other.dbc()->tls.gutil}, {otherStmt.handle(), other.dbc()->tls.gutil}};
  for (const auto& call : order) {
    EXPECT_EQ(SQLFetch(call.stmt), 7);
    EXPECT_EQ(gSeen.gutil, call.gutil);
    // The same statement is called again from a new thread, which takes the connection's records
    // over for the length of its call.
    std::thread([&] {
      EXPECT_EQ(SQLFetch(call.stmt), 7);
      EXPECT_EQ(gSeen.gutil, call.gutil) << "taken over by another thread";
    }).join();
    EXPECT_EQ(getGutilTLS(0), nullptr) << "neither kept by this thread nor by the one that ended";
  }
  // After the loop, a fetch from this thread leaves the other connection's records keyed to it.
  EXPECT_EQ(SQLFetch(otherStmt.handle()), 7);
  EXPECT_EQ(other.dbc()->tls.gutil->ownerThreadId, QvGetThreadId());
  EXPECT_EQ(conn_.dbc()->tls.gutil->ownerThreadId, 0u) << "one set at a time is keyed to a thread";
  SQLUINTEGER version = 0;
  // Even a call refused for a null environment puts the other connection's records back, so an
  // environment-level call runs on the thread's own.
  EXPECT_EQ(SQLGetEnvAttr(nullptr, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(other.dbc()->tls.gutil->ownerThreadId, 0u) << "parked for a call on the thread's own records";
}

// Each handle must be a live record of the kind the function takes. A null statement to SQLFetch
// and a null connection to SQLGetFunctions give SQL_ERROR, while a null statement to SQLCancel
// gives SQL_INVALID_HANDLE.
TEST_F(Dispatch, HandlesThatAreNoLiveRecordsAreRefused) {
  int bogus = 0;
  EXPECT_EQ(SQLFetch(&bogus), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLExecute(conn_.handle()), SQL_INVALID_HANDLE) << "a connection is no statement";
  EXPECT_EQ(SQLDisconnect(stmt_.handle()), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLErrorW(&bogus, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFetch(nullptr), SQL_ERROR);
  EXPECT_EQ(SQLGetFunctions(nullptr, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(SQLCancel(nullptr), SQL_INVALID_HANDLE);
}

// A core's refusal is S1C00 on its handle, which SQLError reads behind the
// message prefix.
TEST_F(Dispatch, RefusalOfACoreReadsBehindThePrefix) {
  SQLULEN value = 0;
  // Option 10 (SQL_SIMULATE_CURSOR) is refused by the core.
  EXPECT_EQ(SQLGetStmtOption(stmt_.handle(), SQL_SIMULATE_CURSOR, &value), SQL_ERROR);
  SQLCHAR state[6] = {0};
  SQLINTEGER native = -1;
  SQLCHAR message[128] = {0};
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLError(nullptr, nullptr, stmt_.handle(), state, &native, message, sizeof message, &length), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "S1C00");
  const std::string text = "[Quenlow][Varenta JDBC]Driver not capable - SQLGetStmtOption(Option=10): Driver not capable";
  EXPECT_EQ(reinterpret_cast<char*>(message), text);
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(text.size()));
  // The first SQLError popped the only diagnostic, so a second read finds none.
  EXPECT_EQ(SQLError(nullptr, nullptr, stmt_.handle(), state, &native, message, sizeof message, &length), SQL_NO_DATA);
}

// A diagnostic popped into a short buffer: the start of it and a
// terminator, its whole length, and a result that says it was cut.
TEST_F(Dispatch, NarrowErrorIntoShortBuffer) {
  // The message is 20 characters, and the prefix put before it is 23, so the whole message the
  // reader reports is 43.
  lmoAddSQLStateW(&stmt_.stmt()->errors, L"S1000", 0, L"abcdefghijklmnopqrst");
  SQLCHAR state[6] = {0};
  SQLINTEGER native = -1;
  SQLCHAR message[8];
  std::memset(message, '#', sizeof message);
  SQLSMALLINT length = 0;
  // A buffer length of 5 holds four characters and the terminator. message[5] keeps its '#', so
  // nothing is written past the given length, and SQL_SUCCESS_WITH_INFO reports the cut.
  EXPECT_EQ(SQLError(nullptr, nullptr, stmt_.handle(), state, &native, message, 5, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(reinterpret_cast<char*>(message), "[Que");
  EXPECT_EQ(message[5], '#');
  EXPECT_EQ(length, 23 + 20);
  EXPECT_EQ(stmt_.stmt()->errors.count, 0u) << "no diagnostic of its own: the next read would meet it again";
}

// The narrow buffer size the core was handed, kept after the call for the test to check.
int16_t gCursorNameSize = 0;
// Writes "SQL_CUR1" cut to the given size and reports 8 as the whole length.
int16_t cursorName(uint64_t* w) {
  gCursorNameSize = qvScalarArg<int16_t>(w, 2);
  std::snprintf(qvPtrArg<char*>(w, 1), static_cast<size_t>(gCursorNameSize), "%s", "SQL_CUR1");
  if (auto* length = qvPtrArg<int16_t*>(w, 3)) *length = 8;
  return gCursorNameSize > 8 ? 0 : 1;  // cut, as the core reports it
}

// The wide form reads the name through a 200-byte narrow buffer, whatever
// size the caller gives.
TEST_F(Dispatch, WideCursorNameAsksAtMost200Bytes) {
  table_[QV_FN_GETCURSORNAME] = cursorName;
  // Wide characters of four bytes for this test; 0 afterwards puts the driver's own choice back.
  QvSetWideUnitForTest(4);
  std::vector<SQLWCHAR> name(1000, L'#');
  SQLSMALLINT length = 0;
  // A 1000-unit buffer reaches the core as 200 bytes. A 5-unit one reaches it as 5, so the core
  // cuts the name, returns 1 and the export gives SQL_SUCCESS_WITH_INFO. The whole length stays 8
  // either way.
  EXPECT_EQ(SQLGetCursorNameW(stmt_.handle(), name.data(), 1000, &length), SQL_SUCCESS);
  EXPECT_EQ(gCursorNameSize, 200);
  EXPECT_EQ(std::wstring(name.data()), L"SQL_CUR1");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(SQLGetCursorNameW(stmt_.handle(), name.data(), 5, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(gCursorNameSize, 5);
  EXPECT_EQ(length, 8);
  QvSetWideUnitForTest(0);
}

// Nine words: the handle, then four name pointers each followed by its length. Odd words are
// pointers and even ones lengths, and word 5 is the table name.
int16_t recordColumns(uint64_t* w) {
  record(w, 9);
  gSeen.nulls.clear();
  gSeen.lengths.clear();
  for (int i = 1; i < 9; i += 2) {
    gSeen.nulls.push_back(qvPtrArg<wchar_t*>(w, i) == nullptr);
    gSeen.lengths.push_back(qvScalarArg<int16_t>(w, i + 1));
  }
  const wchar_t* table = qvPtrArg<wchar_t*>(w, 5);
  gSeen.text = table != nullptr ? table : L"";
  return 0;
}

// The four names are a null catalog of length 0, an empty schema with SQL_NTS, an 18-character
// table cut by length 9, and an empty column name of length 0. Only the table arrives non-null. It
// is widened to its first 9 characters, and every length arrives as SQL_NTS.
TEST_F(Dispatch, NarrowCatalogNamesWidenAndEmptyOnesPassAsNull) {
  table_[QV_FN_COLUMNS] = recordColumns;
  auto* empty = reinterpret_cast<SQLCHAR*>(const_cast<char*>(""));
  auto* table = reinterpret_cast<SQLCHAR*>(const_cast<char*>("EMPLOYEES_AND_MORE"));
  EXPECT_EQ(SQLColumns(stmt_.handle(), nullptr, 0, empty, SQL_NTS, table, 9, empty, 0), 0);
  EXPECT_EQ(gSeen.nulls, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(gSeen.lengths, (std::vector<int64_t>{SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS}));
  EXPECT_EQ(gSeen.text, L"EMPLOYEES");
}

// The driver's answer to which functions it has, with the real table.
TEST_F(Dispatch, GetFunctionsAnswersOneAllAsBooleansAndAllAsBitmap) {
  // Two guard entries past the bitmap's size must be left untouched. Function id n is bit n & 15
  // of word n >> 4; for example 1001 is bit 9 of word 62.
  std::vector<SQLUSMALLINT> bitmap(kApiOdbc3AllFunctionsSize + 2, 0xBEEF);
  ASSERT_EQ(SQLGetFunctions(conn_.handle(), SQL_API_ODBC3_ALL_FUNCTIONS, bitmap.data()), SQL_SUCCESS);
  std::vector<int> set;
  for (int id = 0; id < kApiOdbc3AllFunctionsSize * 16; ++id)
    if ((bitmap[id >> 4] >> (id & 15)) & 1) set.push_back(id);
  std::vector<int> expected;
  for (int id = 1; id <= 23; ++id) expected.push_back(id);
  for (int id = 40; id <= 54; ++id) expected.push_back(id);
  for (int id : {57, 60, 63, 65, 66, 67, 71, 72, 1001, 1003, 1005, 1006, 1007, 1010, 1011, 1012, 1014, 1016, 1019,
                 1020})
    expected.push_back(id);
  EXPECT_EQ(set, expected) << "55, 58, 59, 61 and 1021 stay clear";
  EXPECT_EQ(bitmap[kApiOdbc3AllFunctionsSize], 0xBEEF);

  // Under SQL_API_ALL_FUNCTIONS each id below 100 is one entry of 1 or 0, matching the bitmap's
  // set ids, and entry 100 keeps its guard value.
  std::vector<SQLUSMALLINT> booleans(102, 0xBEEF);
  ASSERT_EQ(SQLGetFunctions(conn_.handle(), SQL_API_ALL_FUNCTIONS, booleans.data()), SQL_SUCCESS);
  for (int id = 0; id < 100; ++id)
    EXPECT_EQ(booleans[id], std::count(expected.begin(), expected.end(), id) ? 1 : 0) << id;
  EXPECT_EQ(booleans[100], 0xBEEF) << "100 booleans, no more";

  // Starts at 7, so both the 1 for SQLFetch and the 0 for SQLBrowseConnect must be written by the
  // call.
  SQLUSMALLINT one = 7;
  EXPECT_EQ(SQLGetFunctions(conn_.handle(), SQL_API_SQLFETCH, &one), SQL_SUCCESS);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(SQLGetFunctions(conn_.handle(), SQL_API_SQLBROWSECONNECT, &one), SQL_SUCCESS);
  EXPECT_EQ(one, 0);
}

}  // namespace
