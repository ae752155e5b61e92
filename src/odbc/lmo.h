// The ODBC layer's records behind the handles given to applications (an
// environment, its connections, their statements and the parameters bound
// to those), and the registry of the live ones that every entry point
// checks a handle against before it reads the record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common/liveset.h"
#include "src/odbc/alltls.h"
#include "src/odbc/lmocalls.h"
#include "src/odbc/lmoerr.h"
#include "src/rdaclient/rdacli_conf.h"

struct RDA_CliHENV;
struct RDA_CliHDBC;
struct RDA_CliHSTMT;

// An environment. The process has one, made at start-up (gLmoShareVars),
// whose client environment holds the process's stack instance; each
// SQLAllocEnv hands out a record of its own over that client environment,
// so that every environment an application opens keeps its own ODBC
// version and diagnostics, and its connections answer in its version.
struct LmoEnv {
  LmoEnv* self;
  RDA_CliHENV* rdaEnv;  // the process's, shared by every environment
  LmoErrorList errors;
  int32_t odbcVersion;  // 2 or 3
  // Connections allocated under this environment and not freed: it is not
  // freed while there are any.
  uint32_t connections;
};

// Information flags of a connection.
inline constexpr uint64_t kLmoDbcDescribeParam = 0x01;
inline constexpr uint64_t kLmoDbcExtendedFetch = 0x02;
inline constexpr uint64_t kLmoDbcMoreResults = 0x04;
inline constexpr uint64_t kLmoDbcBrowseConnect = 0x08;
inline constexpr uint64_t kLmoDbcFetchScroll = 0x10;
inline constexpr uint64_t kLmoDbcSpecialCommands = 0x20;  // information asked by special command
inline constexpr uint64_t kLmoDbcNoInfoCaching = 0x40;    // answers never written to the information file
inline constexpr uint64_t kLmoDbcDisconnected = 0x80;     // disconnected, no connect tried since
inline constexpr uint64_t kLmoDbcConnected = 0x100;       // connected, not disconnected since
inline constexpr uint64_t kLmoDbcIsolationSet = 0x200;    // txnIsolation is the level the application set

// Text fields of a connection, terminator included.
inline constexpr int32_t kLmoNameChars = 129;               // data source and server name
inline constexpr int32_t kLmoConnectStrChars = 16384;       // the longest connect string
inline constexpr int32_t kLmoUtf8ConnectStrBytes = 16385;   // its longest UTF-8 copy, terminator included
inline constexpr int32_t kLmoDriverTypeSize = 128;
inline constexpr int32_t kLmoQualifierSize = 129;

// What SQLGetInfo found in the information file for the connection's type
// of server: each value is read from the file once a connection (a value
// the driver writes there is read again once).
struct LmoInfoMemo {
  std::string driverType;                  // the section the values are of
  std::map<uint16_t, std::string> texts;   // a type's text ("": the file has none)
  std::map<uint16_t, int32_t> numbers;     // a 16-bit type's number as the file gives it
};

// A count of changes no live set ever answers (theirs are even).
inline constexpr uint64_t kLmoNotSeen = ~uint64_t{0};

// How many forks lie between this process and the one that loaded the
// driver: 0 there, one more in each child (lmofork.h). Written only by a
// child's first moments, when it runs one thread.
extern uint32_t gLmoForks;

struct LmoDbc {
  LmoDbc* self;
  RDA_CliHDBC* rdaDbc;
  LmoEnv* env;
  LmoErrorList errors;
  int64_t responseTimeOut;
  int64_t traceOption;       // connection option 104 as last set
  int64_t autocommit;        // given to the client as connection option 102
  int64_t driverTypeNumber;  // set after connect, 2 by default
  uint64_t flags;            // kLmoDbc* bits
  int64_t cursorOption;      // given to the client as connection option 1000
  wchar_t dataSourceName[kLmoNameChars];
  wchar_t serverName[kLmoNameChars];
  char driverType[kLmoDriverTypeSize];  // "unknown" until a connect tells it
  AllTLS tls;  // the connection's record set, its LmoTLS first
  // The connect string (at most kLmoConnectStrChars characters) and its
  // UTF-8 copy, each as long as what it holds.
  std::wstring connectStr;
  std::string utf8ConnectStr;
  int64_t accessMode;
  int64_t loginTimeOut;
  int64_t txnIsolation;
  int32_t alwaysUseCursor;
  char currentQualifier[kLmoQualifierSize];
  int32_t stmtOptionsSupport;
  int32_t mapDefaultWcharAsChar;
  int32_t appMask;
  int32_t queryTimeoutSupport;
  // The connection's statements (LmoStmt::dbcLink): SQLDisconnect frees
  // the ones the application left.
  LmoLink stmts;
  // The client connection last found live, and the client's count of block
  // changes then; kept under the connection's mutex.
  RDA_CliHDBC* clientSeen = nullptr;
  uint64_t clientSeenAt = kLmoNotSeen;
  // While the connect sets the connection up: the statement its lookups
  // of the server's information share.
  LmoStmt* setUpStmt;
  // SQL_CURSOR_COMMIT_BEHAVIOR and SQL_CURSOR_ROLLBACK_BEHAVIOR as the
  // server connected to answered them at the connect ([0] and [1]), where
  // `cursorBehaviourKnown` says it did.
  int16_t cursorBehaviour[2];
  bool cursorBehaviourKnown[2];
  // Records a call that answered success could not tell: the connection's
  // next call tells them.
  LmoErrorList held;
  LmoInfoMemo infoMemo;
  // The process the connection was made in (gLmoForks then): a forked
  // child finds its parent's connections, their mutexes held by threads
  // it does not have and their sockets the parent's, and treats them as no
  // handles of its own.
  uint32_t madeAtFork = gLmoForks;
};

// Directions of a bound parameter.
inline constexpr int16_t kLmoParamInput = 1;
inline constexpr int16_t kLmoParamOutput = 4;

// Prepared lengths besides a byte count.
inline constexpr int64_t kLmoNullData = -1;
inline constexpr int64_t kLmoDataAtExec = -2;  // waits for SQLPutData
inline constexpr int64_t kLmoNts = -3;
inline constexpr int64_t kLmoEmptyText = -4;

// One bound parameter number of a statement: what the application bound,
// and the value made from it for one execution (an allocation of its own,
// on the statement's ring).
struct LmoParam {
  LmoLink link;
  void* memHandle;
  uint16_t number;
  int16_t direction;  // kLmoParamInput or kLmoParamOutput
  int16_t cType;      // the C type handed to the client for this execution
  int16_t sqlType;
  uint64_t columnSize;
  int16_t decimalDigits;
  void* value;         // the application's buffer; also SQLParamData's token
  int64_t* indicator;  // the application's length/indicator, may be NULL
  int64_t bufferLength;
  int32_t ready;           // the value is prepared (or the parameter is an output one)
  void* prepared;          // the value converted for sending, or NULL
  int64_t preparedLength;  // bytes, or kLmoNullData .. kLmoEmptyText
  void* preparedHandle;    // the block `prepared` lies in; kept from one execution to the next
  int64_t preparedCapacity;  // bytes of that block
  RdaCliLink chunks;       // ring of RDA_CliChunk: long data given by SQLPutData
  int16_t bindCType;       // the C type after default resolution at bind time
};

struct LmoWideShadows;

struct LmoStmt {
  LmoStmt* self;
  RDA_CliHSTMT* rdaStmt;
  LmoDbc* dbc;
  LmoLink dbcLink;  // on the connection's ring of statements
  LmoErrorList errors;
  LmoLink params;          // ring of LmoParam, in the order first bound
  uint32_t pendingCount;   // parameters still waiting for data at execution
  LmoParam* currentParam;  // the one SQLPutData fills; NULL before the first SQLParamData
  // Set by SQLCancel, which takes no lock: a data-at-execution sequence
  // under way ends at the statement's next call.
  std::atomic<uint32_t> cancelled;
  int32_t specialCommand;  // the direct execution's text is a driver command
  wchar_t* savedText;      // a direct execution's text while it waits for data (not terminated)
  int32_t savedTextLength;
  // The application's count of the rows the last fetch brought
  // (SQL_ATTR_ROWS_FETCHED_PTR), or NULL.
  uint64_t* rowsFetched;
  // The application's count of the parameter sets the last execution
  // processed (SQL_ATTR_PARAMS_PROCESSED_PTR), or NULL.
  uint64_t* paramsProcessed;
  // The highest column number bound (0: none): a fetch checks it against
  // the result's columns.
  uint16_t highestBoundColumn;
  // SQLPrepare took the statement's text (not a direct execution).
  int32_t prepared;
  // The parameter markers of the text an execution runs: only the
  // parameters numbered up to it are prepared and sent, whatever else stays
  // bound from earlier texts.
  uint32_t markers;
  // Advanced by every call that moves to another row or result: what the
  // application's boundary kept of the current row is stale then.
  uint64_t rowSerial;
  // The application boundary's conversions of UTF-16 buffers (odbcwidebuf.h);
  // NULL when there are none.
  LmoWideShadows* wide;
  // The registry's count of changes at which `dbc` was last found live
  // (lmoLiveDbcOf); read by calls before they take the connection's mutex.
  std::atomic<uint64_t> dbcLiveAt{kLmoNotSeen};
  // The client statement last found live, and the client's count of block
  // changes then (lmoClearStmtErrors); kept under the connection's mutex.
  RDA_CliHSTMT* clientSeen = nullptr;
  uint64_t clientSeenAt = kLmoNotSeen;
};

// Frees every statement the application left on the connection (its
// client statements are freed by the client's disconnect, or here).
void lmoDropStatements(LmoDbc* dbc);

// In autocommit mode, after a call that may have ended the statement's
// cursor (`held`: it was open at the server before the call): the
// transaction is committed once no cursor of the connection holds it
// (rda_cliCursorEnded). 0, or -1 when the commit failed (its diagnostics
// then on the statement).
int16_t lmoCommitAfterCursor(LmoStmt* stmt, bool held, const char* name);
// The statement's cursor is open at the server (rda_cliCursorAtServer).
bool lmoCursorHoldsTransaction(const LmoStmt* stmt);
// In autocommit mode, before a disconnect: a transaction that holds a write
// (one that returns rows, a procedure call) whose cursor the application
// left open is committed, its cursors closed first, as their closes would
// have committed it, instead of going with the disconnect's rollback.
// False when the commit failed (its records then on the connection).
bool lmoCommitBeforeDisconnect(LmoDbc* dbc);
// In autocommit mode a statement that failed (an execution, a catalog
// call) ends its transaction as well: it is rolled back, unless a cursor
// of the connection holds it. A failed rollback adds its diagnostics to
// the statement's.
void lmoEndFailedStatement(LmoStmt* stmt, const char* name);
// A cancel that found nothing under way on the statement closes its open
// cursor, as SQLFreeStmt (SQL_CLOSE) does: the driver managers take the
// statement as closed after it. The close's result, or 0 when no cursor
// was open. Runs under the connection's lock.
int16_t lmoCloseCursorOnCancel(LmoStmt* stmt);

// Around a fork (lmofork.h): the registry's lock held across it and given
// back; in the child, every answer remembered from the registry is made
// stale (a connection found live in the parent is looked up again). The
// try form takes the lock only when free (true then).
void lmoRegistryHoldForFork();
bool lmoRegistryTryHoldForFork();
void lmoRegistryReleaseAfterFork();
void lmoRegistryForgetAnswers();

// The process's environment, once start-up has made it: the client
// environment behind every environment handle. It is never handed out.
extern LmoEnv* gLmoShareVars;

enum class LmoKind : uint8_t { Env = 1, Dbc = 2, Stmt = 3 };

// 1, or 0 when memory is short (the record must then not be handed out).
int32_t lmoRegister(LmoKind kind, const void* record);
void lmoUnregister(const void* record);
bool lmoIsLive(LmoKind kind, const void* record);
// How many live records of the kind there are.
size_t lmoLiveCount(LmoKind kind);

// The live record behind a handle, or NULL.
LmoEnv* lmoLiveEnv(const void* handle);
LmoDbc* lmoLiveDbc(const void* handle);
LmoStmt* lmoLiveStmt(const void* handle);
// The same, with the count of the registry's changes at which the answer
// holds: while no record is entered or taken out (lmoRegistryUnchanged),
// a record found live is live still.
LmoDbc* lmoLiveDbcAt(const void* handle, uint64_t* changes);
LmoStmt* lmoLiveStmtAtSlow(const void* handle, uint64_t* changes);
// The registry once it exists (NULL before the first record is entered),
// for the checks a cheap call makes inline.
extern std::atomic<const LiveSet*> gLmoRegistry;
inline LmoStmt* lmoLiveStmtAt(const void* handle, uint64_t* changes) {
  const LiveSet* r = gLmoRegistry.load(std::memory_order_acquire);
  if (r == nullptr) return lmoLiveStmtAtSlow(handle, changes);
  return r->has(handle, static_cast<uint32_t>(LmoKind::Stmt), changes)
             ? static_cast<LmoStmt*>(const_cast<void*>(handle))
             : nullptr;
}
[[gnu::always_inline]] inline bool lmoRegistryUnchanged(uint64_t changes) {
  const LiveSet* r = gLmoRegistry.load(std::memory_order_acquire);
  return r != nullptr && r->unchangedSince(changes);
}
// The connection of a statement found live at the registry's count
// `changes`, when it is live: no look-up while the registry is as it was
// when the connection was last found live.
LmoDbc* lmoLiveDbcOfSlow(LmoStmt* live);
inline LmoDbc* lmoLiveDbcOf(LmoStmt* live, uint64_t changes) {
  LmoDbc* d = live->dbc;
  if (d != nullptr && live->dbcLiveAt.load(std::memory_order_relaxed) == changes) return d;
  return lmoLiveDbcOfSlow(live);
}
