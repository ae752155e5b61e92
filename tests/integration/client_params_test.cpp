// Bound parameters end to end: the client's connection sends INSERTs whose
// arguments are built from every pair of C type and SQL type the client
// accepts, rdapeer runs them on its SQLite file, and the file read back
// holds exactly the values bound; in both character modes and both numeric
// formats, with long data in chunks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/rda/rda_idubuild.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_bufcvt.h"
#include "src/rdaclient/rdacli_connect.h"
#include "src/rdaclient/rdacli_event.h"
#include "src/rdaclient/rdacli_execreq.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_param.h"
#include "src/rdaclient/rdacli_sql.h"
#include "src/rdaclient/rdacli_trans.h"
#include "src/runtime/qvinfo.h"
#include "src/runtime/xm.h"
#include "src/session/tp0tcp.h"
#include "support/cli_diag.h"
#include "support/locale.h"
#include "support/peer_process.h"
#include "support/sandbox.h"
#include "support/stack.h"
#include "support/xm_count.h"

namespace {

// A value as SQLite holds it: its storage class and its text (integers and
// reals printed, blobs in hex).
struct Stored {
  int type;
  std::string text;
  bool operator==(const Stored& o) const { return type == o.type && text == o.text; }
};
std::ostream& operator<<(std::ostream& o, const Stored& s) { return o << s.type << ":" << s.text; }

// Two uppercase hex digits per byte, high nibble first, so the bytes 0x00 0xFF 0x10 give "00FF10",
// the form the BINARY expectations in valueOf use.
std::string hexOf(const void* p, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<const uint8_t*>(p)[i];
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}
std::string real(double d) {
  char b[64];
  // %.17g keeps enough digits for a double to round-trip, and %g drops trailing zeros, so 2.5
  // prints as "2.5". Expected and read-back doubles go through this same function, so they compare
  // as equal text only when the doubles are identical.
  std::snprintf(b, sizeof b, "%.17g", d);
  return b;
}
Stored integer(int64_t v) { return {SQLITE_INTEGER, std::to_string(v)}; }
Stored realValue(double v) { return {SQLITE_FLOAT, real(v)}; }
Stored textValue(const std::string& t) { return {SQLITE_TEXT, t}; }
// Also the value for any column type that rows() does not map, SQLITE_NULL included.
const Stored kNull{SQLITE_NULL, ""};

// One bound parameter and what the peer's file must hold for it.
struct Bound {
  int16_t cType;
  int16_t sqlType;
  std::vector<uint8_t> value;
  // Passed by address as the length/indicator, so it must stay alive, next to value, until the
  // statement has run.
  int64_t ind;
  // Handed to rda_cliBindParam as the scale; valueOf sets it to 2 only for SQL types 2 and 3.
  int16_t scale = 0;
  Stored want;
};

template <class T>
std::vector<uint8_t> raw(T v) {
  std::vector<uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}
std::vector<uint8_t> narrow(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// With its terminator.
std::vector<uint8_t> wide(const std::wstring& s) {
  // size()+1 wide characters, so the terminator is copied too; the WCHAR values bound with NTS
  // depend on it to end.
  std::vector<uint8_t> b((s.size() + 1) * sizeof(wchar_t));
  std::memcpy(b.data(), s.c_str(), b.size());
  return b;
}

// Each of these C type codes is tried against every SQL type from -10 to 12; only the pairs
// rda_cliBindConvCheck accepts are bound.
constexpr int16_t kCTypes[] = {-18, -17, -16, -15, -8, -7, -6, -2, 1, 4, 5, 7, 8};

// SQL type codes treated as character columns: a value bound to them is expected back as SQLite
// text.
bool isChars(int16_t s) { return s == 1 || s == 12 || s == -1 || s == -8 || s == -9 || s == -10; }
bool isReals(int16_t s) { return s == 6 || s == 7 || s == 8; }
bool isTimes(int16_t s) { return s == 9 || s == 10 || s == 11; }

// Six bytes long (h, two bytes of é, l, l, o), which is the indicator 6 bound with it below.
const std::string kNarrowText = "h\xC3\xA9llo";  // UTF-8, as the C.UTF-8 locale reads it
const std::wstring kWideText = L"w\u00e9\U0001F600";
// The UTF-8 the peer's file must hold for kWideText: é takes two bytes and U+1F600 takes four.
const std::string kWideUtf8 = "w\xC3\xA9\xF0\x9F\x98\x80";

std::string timeText(int16_t s) {
  // The same string is sent and expected back as text, so the column gets no date conversion.
  return s == 9 ? "2001-02-03" : s == 10 ? "10:11:12" : "2001-02-03 04:05:06.123";
}

// The value of a pair, and what it becomes.
Bound valueOf(int16_t c, int16_t s) {
  // The fallback: no value, indicator 0 and an expected NULL, kept for a C type that neither the
  // switch nor the numbers table handles.
  Bound b{c, s, {}, 0, 0, kNull};
  const int64_t NTS = RDA_CLI_LEN_NTS;
  switch (c) {
    case RDA_CLI_C_CHAR:
      if (isChars(s)) return {c, s, narrow(kNarrowText), 6, 0, textValue(kNarrowText)};
      if (s == 2 || s == 3) return {c, s, narrow("12.50"), 5, 2, textValue("12.50")};
      if (isReals(s)) return {c, s, narrow("2.5"), 3, 0, realValue(2.5)};
      if (isTimes(s)) return {c, s, narrow(timeText(s)), static_cast<int64_t>(timeText(s).size()), 0, textValue(timeText(s))};
      // The spaces are part of the bound text; the test still expects the integer 42.
      if (s == 4) return {c, s, narrow(" 42 "), 4, 0, integer(42)};
      if (s == 5) return {c, s, narrow("-7"), 2, 0, integer(-7)};
      if (s == -7) return {c, s, narrow("1"), 1, 0, integer(1)};
      return {c, s, narrow("100"), 3, 0, integer(100)};  // TINYINT: a signed byte
    case RDA_CLI_C_WCHAR:
      if (isChars(s)) return {c, s, wide(kWideText), NTS, 0, textValue(kWideUtf8)};
      // Numeric text goes as given, wide as narrow.
      if (s == 2 || s == 3) return {c, s, wide(L"-12.5"), NTS, 2, textValue("-12.5")};
      if (isReals(s)) return {c, s, wide(L"0.5"), NTS, 0, realValue(0.5)};
      if (isTimes(s)) {
        const std::string t = timeText(s);
        return {c, s, wide(std::wstring(t.begin(), t.end())), NTS, 0, textValue(t)};
      }
      // An explicit length of 12 instead of NTS. With a 4-byte wchar_t this covers the three
      // characters and not the terminator.
      return {c, s, wide(L"-12"), 12, 0, integer(-12)};
    case RDA_CLI_C_BINARY:
      // One expectation for every SQL type the binding accepts: the same three bytes come back as
      // a blob.
      return {c, s, {0x00, 0xFF, 0x10}, 3, 0, {SQLITE_BLOB, "00FF10"}};
    case RDA_CLI_C_BIT:
      // A real SQL type expects 1 stored as a float; every other type expects the integer 1.
      return {c, s, raw<uint8_t>(1), 1, 0, isReals(s) ? realValue(1) : integer(1)};
    case RDA_CLI_C_TINYINT:
      if (s == -7) return {c, s, raw<int8_t>(1), 1, 0, integer(1)};  // BIT takes 0 and 1
      return {c, s, raw<int8_t>(-56), 1, 0, isReals(s) ? realValue(-56) : integer(-56)};  // a signed byte
    default:
      break;
  }
  // Binary numbers: printed into character types, as numbers otherwise.
  struct Number {
    int16_t c;
    std::vector<uint8_t> value;
    const char* printed;
    double v;
  };
  const Number numbers[] = {
      {-18, raw<uint32_t>(2000000000u), "2000000000", 2000000000.0}, {-17, raw<uint16_t>(65535), "65535", 65535},
      {-16, raw<int32_t>(-2000000000), "-2000000000", -2000000000.0}, {-15, raw<int16_t>(-32768), "-32768", -32768},
      {4, raw<int32_t>(123456), "123456", 123456},                   {5, raw<int16_t>(-77), "-77", -77},
      {7, raw<float>(0.5f), "0.5", 0.5},                             {8, raw<double>(-2.25), "-2.25", -2.25},
  };
  for (const Number& n : numbers) {
    if (n.c != c) continue;
    b.value = n.value;
    // The indicator is the raw value's byte size, for example 4 for the uint32_t entry.
    b.ind = static_cast<int64_t>(n.value.size());
    const bool floating = c == 7 || c == 8;
    // The table values would overflow these three SQL types, so a value in range is used instead.
    // For example, C type -17 with SQL type 5 sends 30000 as a uint16_t and expects the integer
    // 30000.
    if (!floating && (s == -7 || s == -6 || s == 5)) {
      // A value within the small integer type's range.
      const bool unsignedC = c == -18 || c == -17;
      const int64_t v = s == -7 ? 1 : s == -6 ? 100 : unsignedC ? 30000 : -30000;
      // The substitute is re-encoded at the table entry's own width, so the indicator set above
      // still matches the byte count.
      b.value = c == -18 ? raw<uint32_t>(static_cast<uint32_t>(v))
                : c == -17 ? raw<uint16_t>(static_cast<uint16_t>(v))
                : c == -16 || c == 4 ? raw<int32_t>(static_cast<int32_t>(v))
                                     : raw<int16_t>(static_cast<int16_t>(v));
      b.want = integer(v);
      return b;
    }
    if (floating && (s == -7 || s == -6)) {
      // BIT takes 0 and 1: one, with a fraction the type drops.
      b.value = c == 7 ? raw<float>(1.5f) : raw<double>(1.5);
      b.want = integer(1);
      return b;
    }
    if (isChars(s)) b.want = textValue(n.printed);
    else if (isReals(s) || (floating && (s == 2 || s == 3))) b.want = realValue(n.v);
    else b.want = integer(static_cast<int64_t>(n.v));  // truncated toward zero
    return b;
  }
  return b;
}

struct Mode {
  // Written into the stack config as 8BITCHARACTER; connect() checks that gCharacterMode took the
  // value.
  int characterMode;
  // When set, the peer starts with extra init data, and the connection must report numericFormat 0
  // instead of 1.
  bool eightByteNumerics;
};

class ClientParamsEndToEnd : public XmCountTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    XmCountTest::SetUp();
    // These globals are process-wide and connect() changes gCharacterMode through the config, so
    // they are saved here and put back in TearDown.
    savedQuiet_ = giQuietMode;
    savedCharacterMode_ = gCharacterMode;
    giQuietMode = 1;
  }
  void TearDown() override {
    if (conn_ != nullptr) {
      // Disconnects only a connection that got associated; it is then freed before the environment
      // it was allocated from.
      if ((conn_->state & RDA_CLI_ST_ASSOCIATED) != 0) rda_cliDisconnect(conn_);
      EXPECT_EQ(rda_cliFreeConnect(conn_), 0);
    }
    if (env_ != nullptr) {
      EXPECT_EQ(rda_cliFreeEnv(env_), 0);
    }
    giQuietMode = savedQuiet_;
    gCharacterMode = savedCharacterMode_;
    ASSERT_NE(xm_init(), nullptr);
    XmCountTest::TearDown();
  }

  // The peer on its database file, the client connected to it, a statement
  // and an open transaction.
  void connect() {
    // The database lives in the sandbox directory, so every test gets its own file and rows()
    // reads the same path the peer writes.
    db_ = (sandbox_.dir() / "params.sqlite").string();
    std::vector<std::string> options = {"--db", db_};
    if (GetParam().eightByteNumerics) options.insert(options.end(), {"--init-data", "KVO_RDA_SERVER,1,0,0,V1"});
    peer_.emplace(sandbox_.dir() / "peer", options);
    // A positive port shows the peer process is listening; the client is pointed at it just below.
    ASSERT_GT(peer_->port(), 0);
    StackConfig c;
    c.serverPort = peer_->port();
    c.extraCommon = "8BITCHARACTER=" + std::to_string(GetParam().characterMode) + "\n";
    const std::string ini = writeStackConfig(sandbox_.dir(), c);
    // This must happen before rda_cliAllocEnv: the check right after that call expects
    // gCharacterMode already read from this file.
    setenv("MIRODEL_INI", ini.c_str(), 1);
    ASSERT_EQ(rda_cliAllocEnv(&env_), 0);
    ASSERT_EQ(gCharacterMode, GetParam().characterMode);
    ASSERT_EQ(rda_cliAllocConnect(env_, &conn_), 0);
    ASSERT_EQ(rda_cliConnect(conn_, "rdatest", RDA_CLI_NTS, "scott", RDA_CLI_NTS, "tiger", RDA_CLI_NTS, nullptr), 0)
        << lastDiag(conn_->errors).message;
    ASSERT_EQ(conn_->numericFormat, GetParam().eightByteNumerics ? 0u : 1u);
    ASSERT_EQ(rda_cliAllocStmt(conn_, &stmt_), 0);
    // Every insert runs inside this transaction, so its rows reach the file that rows() reads only
    // after commit().
    ASSERT_EQ(RDA_cliBgnTransOnConnection(conn_), 1);
  }

  // Runs `sql` with the statement's parameters; "" or what went wrong.
  std::string run(const std::string& sql) {
    // Clears the statement's errors first, so a count left from an earlier call cannot be mistaken
    // for a failure of this one.
    RDA_cliClearErrorList(&stmt_->errors);
    // A null request means the SQL and parameters could not be encoded; the reason is then on the
    // statement, and nothing is sent.
    GIDU* req = RDA_cliCreateExecSQL(stmt_, sql.c_str(), &stmt_->params);
    if (req == nullptr) return "not built: " + lastDiag(stmt_->errors).message;
    RDA_cliSendEvent(req, RDA_CLI_SEND_WAIT);
    if (conn_->errors.count > 0) return "connection: " + lastDiag(conn_->errors).message;
    if (stmt_->errors.count > 0) return "statement: " + lastDiag(stmt_->errors).message;
    return "";
  }
  std::string commit() {
    // Pre-incrementing gives the commit a new operation id on the connection.
    RDA_cliSendEvent(rda_createSQLCommitReq(conn_->tmpl, static_cast<int32_t>(++conn_->opId)), RDA_CLI_SEND_WAIT);
    return conn_->errors.count > 0 ? lastDiag(conn_->errors).message : "";
  }
  // Binds `values` as parameters 1, 2, ... of the statement.
  void bindAll(std::vector<Bound>& values, const std::vector<RdaCliLink*>& chunks = {}) {
    // Runs before every set of bindings, so each row is bound from the same starting point. The
    // pointers passed on into values must remain valid until run() has sent them.
    ASSERT_EQ(rda_cliFreeStmt(stmt_, 3), 0);
    for (size_t i = 0; i < values.size(); ++i) {
      Bound& b = values[i];
      RdaCliLink* c = i < chunks.size() ? chunks[i] : nullptr;
      // An emptied value (row 3) binds no buffer at all, with a buffer length of 0.
      void* v = b.value.empty() ? nullptr : b.value.data();
      ASSERT_EQ(rda_cliBindParam(stmt_, static_cast<int32_t>(i + 1), b.cType, b.sqlType, 100, b.scale, v, &b.ind, c,
                                 RDA_CLI_PARAM_INPUT, static_cast<int64_t>(b.value.size())),
                0)
          << i;
    }
  }
  // Every row of `sql` in the peer's file.
  std::vector<std::vector<Stored>> rows(const std::string& sql) {
    std::vector<std::vector<Stored>> out;
    sqlite3* db = nullptr;
    // Opened read-only, apart from the peer. The busy timeout waits up to 3000 ms if the peer
    // still holds a lock on the file.
    EXPECT_EQ(sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 3000);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // If prepare failed, s is null and the result is empty, so the callers' row-count asserts fail
    // instead of the code stepping a null statement.
    while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
      std::vector<Stored> row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        // Values are rebuilt with the same helpers the expectations use, so integers, reals and
        // blobs are printed identically on both sides.
        const int type = sqlite3_column_type(s, i);
        switch (type) {
          case SQLITE_INTEGER:
            row.push_back(integer(sqlite3_column_int64(s, i)));
            break;
          case SQLITE_FLOAT:
            row.push_back(realValue(sqlite3_column_double(s, i)));
            break;
          case SQLITE_TEXT:
            // The length comes from sqlite3_column_bytes rather than from a terminator.
            row.push_back(textValue(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                                static_cast<size_t>(sqlite3_column_bytes(s, i)))));
            break;
          case SQLITE_BLOB:
            row.push_back({SQLITE_BLOB, hexOf(sqlite3_column_blob(s, i), static_cast<size_t>(sqlite3_column_bytes(s, i)))});
            break;
          default:
            row.push_back(kNull);
        }
      }
      out.push_back(row);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
  }

  // Members are destroyed in reverse order, so peer_ is destroyed before locale_ and sandbox_.
  ConfigSandbox sandbox_{"MIRODEL_INI", "HOME", "OSID", "DEFAULT_TRACE_OUTPUT"};
  LocaleGuard locale_{"C.UTF-8"};
  std::optional<PeerProcess> peer_;
  std::string db_;
  // Null until connect() sets them; TearDown frees only the handles that are set.
  RDA_CliHENV* env_ = nullptr;
  RDA_CliHDBC* conn_ = nullptr;
  RDA_CliHSTMT* stmt_ = nullptr;
  int32_t savedQuiet_ = 0;
  int32_t savedCharacterMode_ = 0;
};

TEST_P(ClientParamsEndToEnd, EveryAcceptedPairArrivesAsBound) {
  ASSERT_TRUE(locale_.ok());
  connect();
  if (HasFatalFailure()) return;
  // Every pair the matrix and the binding accept: one column each.
  std::vector<Bound> values;
  // Each accepted (C type, SQL type) pair becomes one column, in SQL-type-major order.
  for (int16_t s = -10; s <= 12; ++s)
    for (int16_t c : kCTypes)
      if (rda_cliBindConvCheck(c, s) == 1) values.push_back(valueOf(c, s));
  // Pins the number of accepted pairs, so a change in the conversion matrix shows up here first.
  ASSERT_EQ(values.size(), 159u);
  std::string columns, markers;
  for (size_t i = 0; i < values.size(); ++i) {
    columns += (i == 0 ? "c" : ", c") + std::to_string(i);
    markers += i == 0 ? "?" : ", ?";
  }
  // The columns have no declared type, so SQLite keeps each value in the storage class it arrives
  // with, and rows() sees exactly what the peer bound.
  ASSERT_EQ(run("CREATE TABLE t (n, " + columns + ")"), "");
  const std::string insert = "INSERT INTO t VALUES (?, " + markers + ")";

  // Row 1: the values; row 2: NULLs; row 3: empty texts where a text may be
  // empty (the rest NULL).
  for (int row = 1; row <= 3; ++row) {
    // Copied per row, so values keeps the original indicators and buffers for the checks below.
    std::vector<Bound> bound = values;
    for (Bound& b : bound) {
      if (row == 2) b.ind = RDA_CLI_NULL_DATA;
      if (row == 3) {
        const bool emptyText = (b.cType == RDA_CLI_C_CHAR && (isChars(b.sqlType) || b.sqlType == 2 || b.sqlType == 3)) ||
                               (b.cType == RDA_CLI_C_WCHAR && isChars(b.sqlType));
        b.ind = emptyText ? RDA_CLI_EMPTY_TEXT : RDA_CLI_NULL_DATA;
        b.value.clear();  // as the ODBC layer prepares them: no buffer
      }
    }
    // The leading parameter is the row number for column n. It shifts every value by one, hence
    // the i + 1 in the reads below.
    bound.insert(bound.begin(), Bound{RDA_CLI_C_LONG, RDA_CLI_SQL_INTEGER, raw<int32_t>(row), 4, 0, kNull});
    bindAll(bound);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run(insert), "") << "row " << row;
    // Each INSERT must report exactly one affected row.
    EXPECT_EQ(stmt_->rowCount, 1u) << "row " << row;
  }
  ASSERT_EQ(commit(), "");

  // Ordering by n makes got[0], got[1] and got[2] the rows written as 1, 2 and 3.
  const auto got = rows("SELECT * FROM t ORDER BY n");
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < values.size(); ++i) {
    const Bound& b = values[i];
    const std::string what = "C " + std::to_string(b.cType) + ", SQL " + std::to_string(b.sqlType);
    EXPECT_EQ(got[0][i + 1], b.want) << what;
    EXPECT_EQ(got[1][i + 1], kNull) << what;
    // The same rule used when writing row 3 decides whether an empty text or a NULL is expected.
    const bool emptyText = (b.cType == RDA_CLI_C_CHAR && (isChars(b.sqlType) || b.sqlType == 2 || b.sqlType == 3)) ||
                           (b.cType == RDA_CLI_C_WCHAR && isChars(b.sqlType));
    EXPECT_EQ(got[2][i + 1], emptyText ? textValue("") : kNull) << what;
  }
}

// A chunk ring as the ODBC layer collects long data.
struct Chunks {
  // Builds a circular doubly linked list with head as the sentinel, appending each node at the
  // tail. nodes is sized up front so its addresses never move. The links point into this object,
  // so a Chunks must not be copied or moved once built.
  explicit Chunks(std::vector<std::string> parts) : data(std::move(parts)), nodes(data.size()) {
    head.next = head.prev = &head;
    for (size_t i = 0; i < data.size(); ++i) {
      nodes[i].data = reinterpret_cast<uint8_t*>(data[i].data());
      nodes[i].used = static_cast<uint32_t>(data[i].size());
      nodes[i].links = {&head, head.prev};
      head.prev->next = &nodes[i].links;
      head.prev = &nodes[i].links;
    }
  }
  // The sum of all chunk sizes, bound as the parameter's indicator since the parameter itself has
  // no buffer.
  int64_t total() const {
    int64_t n = 0;
    for (const std::string& d : data) n += static_cast<int64_t>(d.size());
    return n;
  }
  std::vector<std::string> data;
  std::vector<RDA_CliChunk> nodes;
  RdaCliLink head{};
};

TEST_P(ClientParamsEndToEnd, LongDataInChunksArrivesWhole) {
  ASSERT_TRUE(locale_.ok());
  connect();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run("CREATE TABLE big (a, b, c, d)"), "");
  std::string text;
  // 64000 letters cycling a to z, which split into two chunks of exactly 32000.
  for (int i = 0; i < 64000; ++i) text += static_cast<char>('a' + i % 26);
  std::string blob(32005, '\0');
  // i * 7 truncated to a char gives varied bytes, zeros among them. The total of 32005 leaves a
  // 5-byte second chunk.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
  std::wstring wideText;
  // Alternates two-byte and four-byte UTF-8 characters. With a 4-byte wchar_t, wideBytes is 48000
  // bytes, and the cut at 32000 falls between whole characters.
  for (int i = 0; i < 12000; ++i) wideText += i % 2 == 0 ? L'\u00e9' : L'\U0001F600';
  const std::string wideBytes(reinterpret_cast<const char*>(wideText.data()), wideText.size() * sizeof(wchar_t));
  std::string wideUtf8;
  for (int i = 0; i < 12000; ++i) wideUtf8 += i % 2 == 0 ? "\xC3\xA9" : "\xF0\x9F\x98\x80";

  Chunks exact({text.substr(0, 32000), text.substr(32000)});  // ends on a whole chunk
  Chunks binary({blob.substr(0, 32000), blob.substr(32000)});
  Chunks joined({wideBytes.substr(0, 32000), wideBytes.substr(32000)});
  Chunks single({"short"});
  // No buffer: the data comes only from the chunk list given for the same position, and the
  // indicator is the total byte count.
  std::vector<Bound> bound = {
      {RDA_CLI_C_CHAR, RDA_CLI_SQL_LONGVARCHAR, {}, exact.total(), 0, kNull},
      {RDA_CLI_C_BINARY, RDA_CLI_SQL_LONGVARBINARY, {}, binary.total(), 0, kNull},
      {RDA_CLI_C_WCHAR, RDA_CLI_SQL_WLONGVARCHAR, {}, joined.total(), 0, kNull},
      {RDA_CLI_C_CHAR, RDA_CLI_SQL_LONGVARCHAR, {}, single.total(), 0, kNull},
  };
  bindAll(bound, {&exact.head, &binary.head, &joined.head, &single.head});
  if (HasFatalFailure()) return;
  ASSERT_EQ(run("INSERT INTO big VALUES (?, ?, ?, ?)"), "");
  ASSERT_EQ(commit(), "");
  const auto got = rows("SELECT a, b, c, d FROM big");
  ASSERT_EQ(got.size(), 1u);
  // EXPECT_TRUE with == keeps a failure from printing the 64000-character values; the message
  // names the case instead.
  EXPECT_TRUE(got[0][0] == textValue(text)) << "64000 characters in two whole chunks";
  EXPECT_TRUE(got[0][1] == (Stored{SQLITE_BLOB, hexOf(blob.data(), blob.size())})) << "32005 octets";
  EXPECT_TRUE(got[0][2] == textValue(wideUtf8)) << "wide text joined from its chunks";
  EXPECT_EQ(got[0][3], textValue("short"));
}

// Three of the four combinations of mode and numeric format are run. The generator names them, for
// example Mode{0, true} becomes WideModeEightByteNumerics.
INSTANTIATE_TEST_SUITE_P(Modes, ClientParamsEndToEnd,
                         ::testing::Values(Mode{0, false}, Mode{1, false}, Mode{0, true}),
                         [](const ::testing::TestParamInfo<Mode>& i) {
                           return std::string(i.param.characterMode == 1 ? "CharacterMode" : "WideMode") +
                                  (i.param.eightByteNumerics ? "EightByteNumerics" : "DigitStrings");
                         });

}  // namespace
