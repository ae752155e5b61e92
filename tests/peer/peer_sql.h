// The SQLite side of the test peer: R-ExecuteDBL requests run on one SQLite
// connection and answered with the X/Open descriptors, rows and exceptions
// a server of this product sends.
//
// A client sends every SQL step as a text (peer_texts.h reads the texts of
// its protocol: PREPARE, DECLARE, OPEN, FETCH, ...); any other text runs as
// one SQLite statement on the plain road here. It runs once per row of its
// argument values, the values bound to its markers in order (every `?` and
// `:name` marker is its own parameter, also when two markers have the same
// name). A query answers with one column descriptor per result column,
// typed from the column's declared type, and with up to the repetition
// count of rows (the count of the single-row argument form; 100 without
// one); every value is coerced to its column's described type. When the rows
// are used up within the response, a last entry carries the exception
// "02000". A statement that returns no rows answers with one entry whose
// exception holds the number of rows changed as its diagnostics number
// (with one "00000" diagnostics record). A failure answers with one entry
// whose exception holds the SQLSTATE, SQLite's error code and its message.
//
// Values by column type: NUMERIC and DECIMAL as digit text, or in the
// 8-byte form when the dialogue negotiated it (encodeNumeric8); columns
// declared NCHAR, NVARCHAR or NTEXT as wide text; long binary columns
// (BLOB) in parts of 32000 octets, a value of an exact multiple of 32000
// octets ended by a part of none. Each descriptor carries the attribute
// text "catalog|schema|table|base column|label|type name".
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/asn1/rda_requests.h"

struct GIDU;
struct XmTree;

namespace peer {

// Rows per response when the request names no repetition count.
inline constexpr int32_t kDefaultRowsPerResponse = 100;
// The octets of one part of a long value.
inline constexpr uint32_t kLongPart = 32000;

// `text` as SQLite takes it: every `:name` marker outside literals, quoted
// names and comments made a `?`; the national-character prefix of a literal
// (N'x') dropped; and the owner prefix of a catalog table (SYS.QV_TABLES)
// dropped.
std::string sqliteText(std::string_view text);
// A failure of one statement: the SQLSTATE, the native code and the text;
// an empty state stands for memory that ran out.
struct Failure {
  Failure() = default;
  Failure(std::string s, int32_t c, std::string t) : state(std::move(s)), code(c), text(std::move(t)) {}
  std::string state;
  int32_t code = 0;
  std::string text;
  // Further diagnostic records behind the first: SQLSTATE and text (the
  // answer's form of them has no native code).
  std::vector<std::pair<std::string, std::string>> more;
};

// What SQLite is given for a client's text: its ODBC escapes translated
// (peer_escapes.h), then sqliteText; false with `f` set (42000; 22007 or
// 22008 for a date or time literal that is none) for an escape that
// cannot be translated.
bool sqlOf(std::string_view text, std::string* sql, Failure* f);

// Decimal: 64-bit integers (BIGINT), described as DECIMAL(19,0) and sent
// in the numeric form, which the client reads whole.
enum class ColType { Integer, Double, VarChar, WVarChar, VarBinary, Numeric, Date, Time, Timestamp, Decimal };
struct ColumnType {
  ColType type;
  int32_t precision;  // length of VarChar, WVarChar and VarBinary; fraction digits of a Timestamp
  int32_t scale;
  // A binary column without a declared length, sent in parts; a text
  // column declared TEXT, CLOB, NTEXT or LONG VARCHAR, described as long
  // (its values go whole).
  bool isLong = false;
  // An Integer of 16 bits, described as SMALLINT: the catalog's columns
  // that ODBC gives that type, declared kCatalogSmallInt.
  bool isSmall = false;
};
// The declared type of the catalog's SMALLINT columns (peer_catalog.h).
// A table's columns declared SMALLINT are described as INTEGER.
inline constexpr std::string_view kCatalogSmallInt = "RDAPEER SMALLINT";
// The described length of long columns.
inline constexpr int32_t kLongLength = INT32_MAX;
// The fraction digits of a TIMESTAMP declared without them: microseconds.
inline constexpr int32_t kTimestampFraction = 6;
// The type a column is described with: from its declared type where there
// is one that says (`declType`, any case, may be NULL), else from the
// storage class of its first value (SQLITE_INTEGER ...; SQLITE_NULL when
// there is no row); `bigFirst` tells that the first value is an integer
// beyond 32 bits. INTEGER and INT columns are 32-bit; BIGINT and INT8 are
// 64-bit.
ColumnType columnTypeOf(const char* declType, int storageClass, bool bigFirst = false);
// The ODBC 2 type code, name, column size and octet length of a column
// type: what the catalog views say of a declared type, and what the client
// makes of its descriptor.
int32_t odbcTypeOf(const ColumnType& t);
const char* typeNameOf(const ColumnType& t);
int32_t columnSizeOf(const ColumnType& t);
int32_t octetLengthOf(const ColumnType& t);

// The 8-byte form of a NUMERIC or DECIMAL value: the magnitude (value
// times 10^scale) in two little-endian 32-bit words, the high word first,
// its top bit the sign. False when the digit text (as digitString makes
// it) does not fit 63 bits.
bool encodeNumeric8(std::string_view digits, uint8_t out[8]);
// And back, as digit text with `scale` digits after the point.
std::string decodeNumeric8(const uint8_t in[8], int32_t scale);

// The SQLSTATE an SQLite result code stands for; `prepared` tells whether
// the statement got past its preparation. A database that another
// connection holds (SQLITE_BUSY, SQLITE_LOCKED) is 40001, which
// applications know to retry. A statement's failure tells more where
// SQLite's message does: a table, view, column or index missing or there
// already answers its ODBC 2 state (S0002, S0022, S0012, S0001, S0011,
// S0021; the driver gives ODBC 3 applications 42S02 ...), an integer
// overflow 22003; and a write that this connection's own older reading
// blocks (another connection committed since) answers 24000 while the
// connection has a cursor open ("close the cursor"), else 40001 "roll the
// transaction back", which trying again unchanged would never get past.
const char* sqlStateOf(int sqliteCode, bool prepared);
// The text of such a failure: that the database is busy, what holds it
// (`own`: a statement of this connection, which trying again does not get
// past; else another connection), then SQLite's own message.
std::string busyText(const char* sqliteMessage, bool own);
bool busyCode(int sqliteCode);
// Whether what made a statement (`self`, none for a commit) or a commit of
// `db` fail with `sqliteCode` (SQLITE_BUSY or SQLITE_LOCKED) is a statement
// of the connection itself: a table its own open statement uses
// (SQLITE_LOCKED), or another statement of it that still writes (a commit
// waits for it); else another connection.
bool heldByOwnStatement(sqlite3* db, int sqliteCode, sqlite3_stmt* self = nullptr);
// The failure of a statement of `db` whose preparing (`prepared` false)
// or step failed with SQLite's `rc`; `self`: the statement whose step
// failed (none when preparing did).
Failure sqliteFailure(sqlite3* db, int rc, bool prepared, sqlite3_stmt* self = nullptr);

struct Session;
// How long a statement waits for a database that another process holds
// (a forked connection's, or another program's) before it fails, unless
// setBusyWaitMs sets another bound (rdapeer's --busy-wait).
inline constexpr int kBusyWaitMs = 5000;
void setBusyWaitMs(int ms);
// Opens file databases of `s` for several connections at once: WAL mode
// for the main database (where it is a file; `schema` names an attached
// one instead), so that readers and a writer do not hold each other up,
// and a busy handler that waits up to that bound for a lock another
// process holds. A lock that another association of this process holds is
// not waited for: this process serves that association too, and cannot
// while it waits, so the statement fails at once (40001).
void shareDatabase(Session& s, const char* schema = "main");

// A statement whose client has gone is interrupted: nobody waits for its
// answer, and without a process of each connection's own the peer serves
// no other client while it runs (nor does a forked connection's process
// end, nor its locks go, until it ends). The session's clientGone is asked
// as the statement runs (an SQLite progress handler, every few thousand
// steps of its program, and a wait for another process's lock), at most
// every kClientLookMs, so that short statements pay nothing for it. The
// statement then fails with SQLITE_INTERRUPT, its changes undone.
inline constexpr int kClientLookMs = 100;
void watchClient(Session& s);
// Whether the session's client has gone, asked at most every
// kClientLookMs (false in between).
bool clientGoneNow(Session& s);

// Keeps a connection's statements away from files: ATTACH (and with it
// VACUUM INTO, which attaches its target) and DETACH are refused, answered
// with 42000 and kFileStatementsRefused, so that a client cannot write a
// database anywhere the peer's user may. The peer's own R-Open and R-Close
// attach and detach while `own` is set. An ATTACH of no file (a temporary
// database, as a plain VACUUM makes) is let through. `guard` outlives the
// connection.
//
// The same watch notes, while `collect` is set, the tables a statement
// being prepared inserts into or updates, for their checks (see openCursor
// and peer_checks.h), whose function it registers.
struct Checks;  // peer_checks.cpp
struct FileGuard {
  bool own = false;
  bool collect = false;
  std::vector<std::pair<std::string, std::string>> written;  // schema, table
  // While a statement that writes runs its first step: a preparation of
  // it again (its schema changed) is refused, and noted.
  bool running = false;
  bool reprepared = false;
  // The numbers the running statement carries that SQLite would keep as
  // others (noteInexact); and the refusal of a check (state "" for none).
  struct Inexact {
    double value;       // the double SQLite makes of it
    std::string given;  // as the statement gave it
    bool bare;          // a number in the text (a double at once to SQLite), not a text
  };
  std::vector<Inexact> inexact;
  Failure refusal;
  // The checks' forms, and which are current (addCheckFunction); set
  // `stale` where the connection may have lost them or its schema (a
  // rollback, an attach or a detach).
  std::shared_ptr<Checks> checks;
  bool stale = false;
  // A statement that changes a schema (CREATE, DROP, ALTER ...) was
  // prepared since the connection was last seen outside a transaction; a
  // rollback of such a transaction makes SQLite abort the connection's
  // pending queries (keepOpenCursors).
  bool schemaChanged = false;
  // What the statement being prepared reads and changes, by table name
  // (a change of a schema as "", beside the table or view it makes, drops
  // or alters); and the savepoint statement it is:
  // "BEGIN", "RELEASE" or "ROLLBACK" with the savepoint's name, or
  // "ROLLBACK" without one for a rollback of the transaction.
  std::vector<std::string> reads, changes;
  std::string savepointOp, savepoint;
};
void guardFiles(sqlite3* db, FileGuard* guard);
inline constexpr const char* kFileStatementsRefused =
    "ATTACH, DETACH and VACUUM INTO are refused: the peer opens databases only through R-Open";

struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;
struct ValueFree {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using Value = std::unique_ptr<sqlite3_value, ValueFree>;

// One statement run as a cursor: prepared, its arguments bound, stepped to
// its first row. A statement that writes and returns rows (INSERT, UPDATE
// or DELETE ... RETURNING) is stepped to its end at once and its rows are
// kept (`whole`): its writes, and in autocommit mode its commit, are done
// before its open is answered, and no statement of the connection stays
// active, half done, while the client reads its rows. This costs the
// memory of its rows.
struct Cursor {
  Stmt stmt;
  int columns = 0;
  std::vector<ColumnType> types;
  bool row = false;     // a stepped row (or a kept one) waits to be sent
  int64_t sent = 0;     // rows sent so far
  int64_t limit = 0;    // rows it may send at most (0: no limit)
  int32_t changed = 0;  // rows a statement without result changed
  bool endsCall = false;  // the last result set of a procedure call
  bool whole = false;                     // the rows are kept, the statement has ended
  std::vector<std::vector<Value>> rows;   // those rows, each column's value
  size_t next = 0;                        // the kept row sent next
  // A step of the statement failed (after the kept rows, when it has
  // them), or a rollback closed the cursor: that failure answers every
  // later FETCH. Stepped again, SQLite would run the statement anew from
  // its start, into the same cursor.
  std::optional<Failure> failed;
  // The tables its rows come from (and those its statement changed), and,
  // for rows kept, the number of the session's statement when they were
  // (Session::statements): a rollback of a change to those tables made
  // before then closes the cursor (closeUndoneCursors).
  std::vector<std::string> tables;
  uint64_t keptAt = 0;
  bool finished() const { return !row || (limit > 0 && sent >= limit); }
};
// The state of one procedure call, by its cursor's name (peer_texts.h).
struct ProcCall;

// The text last declared under a cursor name, and the statement (the
// operation id of the request) that declared it.
struct Declared {
  std::string text;
  int32_t statement = -1;
};

// What one association keeps: its SQLite connection and the state of the
// client's protocol. What a client statement leaves (its prepared text,
// cursors, declarations and procedure calls) is forgotten when the client
// releases the statement (forgetStatement), so that a connection that runs
// many statements does not make the peer grow.
struct Session {
  sqlite3* db = nullptr;
  FileGuard guard;
  // Whether the client has gone (its abort came, or its connection
  // closed), which the server tells; asked while a statement runs, at
  // most every kClientLookMs (see watchClient).
  std::function<bool()> clientGone;
  std::chrono::steady_clock::time_point lastLook{};
  bool gone = false;  // once seen gone, for good
  int level = 0;                    // negotiated optimisation level
  bool eightByteNumerics = false;   // numeric values in the 8-byte form
  int32_t request = -1;             // the operation id of the request being answered
  // Autocommit applied by the peer (QV_INFO 8196 has bit 8, which tells
  // the driver not to commit for it): while the client's mode, as its
  // last "SET_INFO SQL_AUTOCOMMIT" said, is on, a transaction of the
  // client begins none in SQLite, so that each statement commits, or is
  // undone when it fails, by itself. On until the client says otherwise,
  // as ODBC connections begin.
  bool serverCommits = false;
  bool autocommit = true;
  bool keepAutocommit = false;      // a client cannot set it off (misbehaviour)
  int32_t answerRows = 0;           // rows an answer brings whatever was asked (misbehaviour; 0: as asked)
  int32_t extraValues = 0;          // values more than the columns in each row (misbehaviour)
  bool missingValue = false;        // each row without its last column's value (misbehaviour)
  bool bareValue = false;           // each row's last value without data or NULL indicator (misbehaviour)
  // The FETCH that fails (misbehaviour; 0: none), and those answered so far.
  int failFetch = 0;
  int fetches = 0;
  bool inTransaction = false;       // between R-BeginTransaction and its end
  // SQLite rolled back the transaction the client holds as a statement
  // failed (afterOwnRollback): the rest of it is held in a transaction
  // begun anew, and its commit rolls back and says so.
  bool rolledBack = false;
  // The statements run (openCursor), numbered; and what the SQLite
  // transaction under way changed: each table a statement changed ("": a
  // schema), by the first statement that changed it in each stretch
  // between savepoints and kept rows (`epoch`); and its savepoints, each
  // with the number of the statement that began it. Both go when the
  // transaction ends (noteTransactionEnd).
  uint64_t statements = 0;
  uint64_t epoch = 0;
  struct Change {
    std::string table;
    uint64_t statement;
    uint64_t epoch;
  };
  std::vector<Change> changes;
  std::vector<std::pair<std::string, uint64_t>> savepoints;
  std::map<int32_t, std::string> prepared;                  // stmt_id_N -> its SQL text
  std::map<std::string, std::unique_ptr<Cursor>> cursors;  // open cursors by name
  std::map<std::string, Declared> declared;                // by cursor name
  std::map<std::string, std::shared_ptr<ProcCall>> calls;  // procedure calls by cursor name
  ~Session();
};

// Whether the session's statements commit by themselves: autocommit is
// applied by the peer and is on.
inline bool autocommitHere(const Session& s) { return s.serverCommits && s.autocommit; }

// Forgets statement `n` (RELEASE stmt_id_N): its prepared text and every
// cursor, declaration and call that is its own (named SQLCUR<N>, declared
// by it or declared FOR stmt_id_N).
void forgetStatement(Session& s, int32_t n);


// One argument as a statement takes it: its value (NULL: a NULL), its
// descriptor where the request has one, and, for long data sent in parts,
// the parts joined.
struct Arg {
  const RDAXOPENSQLVal* value = nullptr;
  const RDAXOPENSQLDataDescr* spec = nullptr;
  bool joined = false;
  std::string parts;
  // Sent as fetch data for an output parameter (descriptor attribute bit
  // 0): not bound.
  bool output() const;
};
// The single-row arguments of a request (none without an argument part)
// and the rows it asks for per response. While the values outnumber the
// descriptors, a value of exactly 32000 octets goes on in the next one (a
// NULL value ends an exact multiple) and the parts make one argument.
std::vector<Arg> argumentsOf(const RDAExecDBL_Req& req, int32_t* repetition);

// What one R-ExecuteDBL answers: the descriptors and the result entries,
// all in `tree`, ready for the response builder.
struct ExecAnswer {
  std::vector<void*> specs;  // RDAXOPENSQLDataDescr*
  std::vector<void*> rows;   // RDAXOPENResultVals*
};
// Answer parts; false only when memory ran out.
bool addFailure(XmTree* tree, ExecAnswer* answer, const Failure& f);  // drops what the answer held
bool addState(XmTree* tree, ExecAnswer* answer, const char* state);
bool addRowCount(XmTree* tree, ExecAnswer* answer, int32_t count);
// One VARCHAR(999) descriptor per parameter marker, with attribute bit 30
// and the direction (1 in, 4 out) in bits 0-2.
bool addParamSpecs(XmTree* tree, ExecAnswer* answer, const std::vector<int>& directions);

// A value to bind, held by the peer beyond the request that brought it.
struct Held {
  int type = SQLITE_NULL;  // SQLITE_NULL, _INTEGER, _FLOAT, _TEXT or _BLOB
  int64_t integer = 0;
  double real = 0;
  std::string bytes;
};
// The values of `args` but the output ones; false with `f` set for a value
// of a kind that cannot be bound.
bool heldValues(const std::vector<Arg>& args, std::vector<Held>* out, Failure* f);

// Prepares `text` (sqliteText), binds `values` and steps to the first row;
// a statement without result runs to its end. The values must match the
// markers in number; with `some`, a statement may use fewer of them (the
// first ones, or any by ?NNN).
//
// On a connection guarded by guardFiles, a statement that inserts into or
// updates a table has what it writes checked against the table's declared
// types (peer_checks.h): a value the column would not keep as it was given
// fails the statement with its SQLSTATE (22001 for a text longer than its
// column, 22003, 22007, 22008, 22018), and nothing of it is kept. The
// checks follow the table as it is: a statement that starts on a schema
// that changed since it was prepared (another connection's doing) is run
// again, its checks made anew.
bool openCursor(Session& s, std::string_view text, const std::vector<Held>& values, Cursor* c, Failure* f,
                bool some = false);
// How the text of a length check's refusal begins.
inline constexpr const char* kTooLong = "string data, right truncation: ";
// The return status a procedure call's output row starts with: none, NULL
// (the client passes over it) or 0, success (for a call whose return value
// the client asked for as an output parameter).
enum class ReturnStatus { None, Null, Success };
// The descriptors of a cursor's columns; with a return status a nullable
// INTEGER "RETURN_VALUE" first.
bool describeCursor(Session& s, const Cursor& c, XmTree* tree, ExecAnswer* answer,
                    ReturnStatus status = ReturnStatus::None);
// The descriptors of a statement's columns without running it.
bool describeText(Session& s, std::string_view text, XmTree* tree, ExecAnswer* answer, int* markers, Failure* f);
// Up to `count` rows of the cursor, each starting with the return status
// (when there is one). False with `f` set when a value or a step failed
// (state "" for memory).
bool sendRows(Session& s, Cursor& c, int32_t count, XmTree* tree, ExecAnswer* answer, Failure* f,
              ReturnStatus status = ReturnStatus::None);
// One row of the return status alone, for a call without output
// parameters.
bool addReturnStatus(XmTree* tree, ExecAnswer* answer, ReturnStatus status);

// The argument rows of a request for the plain road: the single-row form
// (argumentsOf), each row of the multi-row form, or one row of none; and
// the rows it asks for per response.
std::vector<std::vector<Arg>> plainRows(const RDAExecDBL_Req& req, int32_t* repetition);
// Runs `text` on the plain road (see above) once per row of arguments.
bool runPlainRoad(Session& s, std::string_view text, const std::vector<std::vector<Arg>>& rows, int32_t repetition,
                  XmTree* tree, ExecAnswer* answer);

// Runs `req` on the session; false only when memory ran out in `tree`
// (peer_texts.cpp).
bool runExecDBL(Session& s, const RDAExecDBL_Req& req, XmTree* tree, ExecAnswer* answer);

// Runs a statement without arguments or result (BEGIN, COMMIT ...): "" on
// success, else the SQLite message.
std::string runPlain(sqlite3* db, const char* sql);

// The R-ExecuteDBL response to `indication` (an X/Open R-ExecuteDBL
// indication), NULL when it could not be built.
GIDU* answerExecDBL(Session& s, const GIDU* indication);

}  // namespace peer
