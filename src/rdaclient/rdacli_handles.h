// The RDA client's control blocks, one for each kind of ODBC handle below
// it: the environment, the connection and the statement. Every block is a
// zero-filled XM item with a tree of its own, and begins alike: the ring
// links, the 32-bit tag, the block's tree. Freeing a block frees its tree.
//
// A block's template GIDU carries the four references that every GIDU made
// for the block copies, and its links are the head of the block's event
// queue, on which the receive entry leaves what arrives for the waiter.
//
// A handle is trusted only while the block is in the process-wide set of
// live blocks (src/rdaclient/rdacli_blocks.h); a freed block keeps its
// complemented tag as well.
#pragma once

#include <cstdint>
#include <cwchar>

#include "src/acse/gidu.h"
#include "src/rdaclient/rdacli_conf.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_fit.h"
#include "src/rdaclient/rdacli_sqlkind.h"
#include "src/rdaclient/rdacli_txn.h"

struct XmTree;
struct RDA_CliHSTMT;

inline constexpr uint32_t RDA_CLI_TAG_HENV = 264;
inline constexpr uint32_t RDA_CLI_TAG_HDBC = 265;
inline constexpr uint32_t RDA_CLI_TAG_HSTMT = 266;

// Status of the rda_cli* calls.
inline constexpr int32_t RDA_CLI_SUCCESS = 0;
inline constexpr int32_t RDA_CLI_SUCCESS_WITH_INFO = 1;
inline constexpr int32_t RDA_CLI_NO_DATA = 100;
inline constexpr int32_t RDA_CLI_ERROR = -1;
inline constexpr int32_t RDA_CLI_INVALID_HANDLE = -2;

// A ring of blocks with its count.
struct RdaCliRing {
  RdaCliLink head;
  uint32_t count;
};

// Environment flags.
inline constexpr uint32_t RDA_CLI_ENV_ACTIVATED = 1;

// Connection state bits.
inline constexpr uint32_t RDA_CLI_ST_ASSOCIATED = 1;
inline constexpr uint32_t RDA_CLI_ST_DIALOGUE = 2;
inline constexpr uint32_t RDA_CLI_ST_TRANSACTION = 4;
inline constexpr uint32_t RDA_CLI_ST_ROLLED_BACK = 8;
inline constexpr uint32_t RDA_CLI_ST_RESOURCE_OPEN = 16;
inline constexpr uint32_t RDA_CLI_ST_DISCONNECTING = 128;

// RDA_CliHDBC.awaitedService when the outstanding request is no RDA request.
inline constexpr uint32_t kRdaCliNoService = 0xFFFFFFFFu;

// Connection option flags.
inline constexpr uint32_t RDA_CLI_CONN_OPT1001 = 1;
inline constexpr uint32_t RDA_CLI_CONN_AUTOCOMMIT = 2;
// The server's rollback closes its cursors (its SQL_CURSOR_ROLLBACK_BEHAVIOR
// is SQL_CB_DELETE or SQL_CB_CLOSE).
inline constexpr uint32_t RDA_CLI_CONN_ROLLBACK_CLOSES = 4;

// Statement state bits.
inline constexpr uint32_t RDA_CLI_STMT_CURSOR_OPEN = 1;
inline constexpr uint32_t RDA_CLI_STMT_PREPARED = 2;
inline constexpr uint32_t RDA_CLI_STMT_CONFIRMED = 4;
// The text was run, not only prepared: the answer said whether there is a
// result, so a result without a description has no columns to ask for.
inline constexpr uint32_t RDA_CLI_STMT_EXECUTED = 8;

// Statement option flags.
inline constexpr uint32_t RDA_CLI_STMT_UNIQUEROW = 1;
inline constexpr uint32_t RDA_CLI_STMT_OPTIONS_SUPPORT = 2;  // from the connection's support word
inline constexpr uint32_t RDA_CLI_STMT_OPT32 = 32;           // set at allocation

// A cursor name: at most 128 characters and its NUL.
inline constexpr uint32_t kRdaCliCursorNameSize = 136;

// Result kind of a statement whose row count is known.
inline constexpr uint32_t RDA_CLI_RESULT_ROWCOUNT = 2;

struct RDA_CliHENV {
  RdaCliLink links;     // in henvList
  uint32_t tag;         // RDA_CLI_TAG_HENV
  XmTree* tree;
  GIDU tmpl;            // ue = this block, pe = the UCB once activated; its links are the event queue
  RdaCliRing conns;     // of RDA_CliHDBC
  uint32_t flags;       // RDA_CLI_ENV_ACTIVATED
  const char* user;     // the RDA user this environment calls from
  uint32_t fetchSize;
  RDA_CliErrorList errors;
};

struct RDA_CliHDBC {
  RdaCliLink links;     // in the environment's ring
  uint32_t tag;         // RDA_CLI_TAG_HDBC
  uint32_t productType;
  XmTree* tree;
  GIDU* tmpl;           // ue, pe = the environment's UCB, uc = this block, pc = the ACB; NULL after an abort
  RDA_CliHENV* env;
  SrvrInfo* server;     // chosen at connect
  uint32_t opId;        // running operation id: each new statement takes the next
  uint32_t opIdsAgain;  // the statements' ids have started again from 1
  uint32_t state;       // RDA_CLI_ST_* bits
  uint32_t fetchSize;
  RdaCliRing stmts;     // of RDA_CliHSTMT
  RDA_CliErrorList errors;
  uint32_t optLevel;       // negotiated statement optimisation level
  uint32_t numericFormat;  // 1 digit strings, 0 8-byte integers
  char decimalPoint;
  uint32_t option1000;
  uint32_t maxRowsSupport;
  uint32_t stmtOptionsSupport;
  uint32_t alwaysUseCursor;
  uint32_t mapDefaultWcharAsChar;
  uint32_t transStarts;
  uint32_t optionFlags;    // RDA_CLI_CONN_* bits
  uint32_t maxRows;
  uint32_t queryTimeOut;
  // The server applies the query time-out it is told of; else the client
  // ends a statement's waits at it.
  uint32_t queryTimeoutSupport;
  // The event engine's wait on this connection: a request is outstanding,
  // its answer has come, an abort of the association has been handled.
  uint32_t awaiting;
  uint32_t answered;
  uint32_t abortSeen;
  // The outstanding RDA request: its service number and operation id (an
  // answer must name both), or kRdaCliNoService for another request.
  uint32_t awaitedService;
  int32_t awaitedOpId;
  // RDA requests of the association sent and not yet answered (each has
  // one answer; R-BeginTransaction, answered only when it fails, is not
  // counted): an answer that comes while none is outstanding answers no
  // request.
  uint32_t unanswered;
  // An answer that broke the protocol came during the wait: the engine
  // aborts the association when the wait ends.
  uint32_t protocolError;
  // Seconds of the limit at which the last wait ended with no answer (the
  // association was aborted then); 0 when it did not.
  int32_t timedOut;
  // Why the association was lost, as its record said it (a protocol error
  // of the server's); empty when nothing was said. Kept until the next
  // connect, for a caller that no longer holds the record.
  char lossReason[256];
  // A commit of the application's met the loss of the association before
  // its answer came: nobody knows whether its transaction was stored.
  // Until the next connect.
  uint32_t commitUnknown;
  // The connect succeeded and no disconnect has ended it since: when the
  // association is gone meanwhile, it was lost (or ended for a fault of the
  // server's), which the disconnect reports, not a connection that never
  // was.
  uint32_t established;
  // The last request given to the event engine did not go: the association
  // had ended before it (its loss is the request's failure, recorded on the
  // connection); 0 when it went.
  uint32_t notSent;
  // The waited request's input: the thread hands it to the stack (a
  // refusal of the protocol's state check then refuses the request, else a
  // message of the server); the messages besides its answer that the wait
  // (or the drain before a request) still takes in, while `draining`; and
  // what the waited R-ExecuteDBL asks for, which its answer must fit.
  uint32_t sending;
  uint32_t draining;
  int32_t drainLeft;
  RdaCliAsk awaitedAsk;
  // The connection's transaction: its owner's record (rdacli_txn.h).
  RdaCliTxn txn;
  // Requests that went with an R-BeginTransaction the server refused (the
  // one waited for, the R-Commit in flight), by service number and
  // operation id: they belong to no transaction, and whatever the server
  // answers them (a refusal, if anything) answers no call. An answer to a
  // later request comes after theirs: it ends the list.
  struct MootRequest {
    uint32_t service;
    int32_t opId;
  };
  static constexpr uint32_t kMootMax = 4;
  MootRequest moot[kMootMax];
  uint32_t mootCount;
  // The diagnostic of an R-BeginTransaction refused while a connect set the
  // connection up (the connect then fails with it); empty otherwise.
  RDA_CliErrorList loginRefusal;
  // The login time-out given to the next connects (seconds; 0 = none), and
  // while a connect runs with one, the moment (microseconds of the
  // monotonic clock) by which all of its waits end (0 otherwise).
  int32_t connectSeconds;
  int64_t connectDeadline;
  // A connect runs: from its start to the end of its set-up (the login,
  // whose waits the login time-out bounds, not the connection time-out).
  uint32_t loggingIn;
  // The connection time-out (seconds; 0 = none): it ends each wait for the
  // answer to a request other than a statement's and the login's, when it
  // is shorter than the response time-out.
  uint32_t connTimeOut;
  // The record the layer above keeps for this connection (the ODBC
  // layer's), for its gRdaCliOnConnection; NULL when there is none.
  void* owner;
};

// Column state flag (RDA_CliCol, rdacli_col.h): bound by rda_cliBindCol.
inline constexpr uint32_t RDA_CLI_COL_BOUND = 1;

struct RDA_CliHSTMT {
  RdaCliLink links;     // in the connection's ring
  uint32_t tag;         // RDA_CLI_TAG_HSTMT
  XmTree* tree;
  XmTree* resultTree;   // the open cursor's result data; NULL when none
  RDA_CliHDBC* conn;
  uint32_t queryFlag;   // the prepared text is a query
  uint32_t state;       // RDA_CLI_STMT_* bits
  uint32_t opId;        // names the statement in confirms
  RdaCliRing params;    // of RDA_CliParm (rdacli_param.h), in ascending number
  uint32_t fetchState;
  RdaCliRing cols;      // of RDA_CliCol (rdacli_col.h)
  uint32_t hiddenCols;  // described columns marked hidden
  int16_t lastGetDataCol;  // column number of the last SQLGetData
  uint32_t resultKind;  // RDA_CLI_RESULT_ROWCOUNT: rowCount is known
  uint32_t rowCount;
  uint32_t fetchSize;
  RDA_CliErrorList errors;
  uint32_t maxRows;       // option 1
  uint32_t returnValues;  // output values of the last call
  uint32_t queryTimeOut;  // option 0
  uint32_t optionFlags;   // RDA_CLI_STMT_* option bits
  RdaCliRing paramDescs;  // of RDA_CliParamSpec: descriptions received from the server
  uint32_t paramCount;    // parameter markers: described by the server, or counted in the text

  // The SQL-text operations: the cursor's name, the prepared text, and what
  // the last answers said of the result sets.
  char cursorName[kRdaCliCursorNameSize];  // NUL-terminated; "" until set or generated
  wchar_t* sqlText;        // item of the statement's tree; NULL when none
  uint32_t endOfData;      // the last answer carried only "02000"
  uint32_t moreResults;    // no "02001" (no further result set) yet
  uint32_t blockReceived;  // the last open or FETCH brought rows
  uint32_t rowCurrent;     // the last fetch delivered a row: SQLGetData reads its values
  // A block of the open cursor could not be read (its FETCH failed, or its
  // answer lacked a value): the cursor's place in its rows is lost, and it
  // gives no further row until it is closed or opened again.
  uint32_t fetchFailed;
  uint32_t cutDigits;      // fraction digits the numeric arguments of the execution dropped
  uint32_t cutFractions;   // parameters whose integer type dropped a fraction (RDA_CliParm::fractionDropped)
  uint32_t paramSets;      // parameter sets the execution's request carried (1 once built)
  // What the client read of sqlText (its markers, kind and return,
  // rdacli_sqlkind.h), once, when the text was kept. A prepared text's
  // markers are those the server described where it describes parameters
  // (paramCount): the values its executions send.
  RdaSqlReading sqlReading;
  // The transaction the cursor was opened in has ended: committed with its
  // open, or committed or rolled back since. The cursor holds no
  // transaction of the connection (the server's commits and rollbacks left
  // it open); its later reads begin another, which its end commits.
  uint32_t transactionEnded;
  // The last execution ended its transaction itself: its R-Commit went
  // with its request, or followed once its rows were read whole, and its
  // answer was taken in by the execution (what went wrong with it is among
  // the statement's diagnostics).
  uint32_t committedWithExecution;
  // The cursor's rows were read whole at its execution (a write that
  // returns rows, where the driver commits): they are all in the client's
  // memory, and the server's cursor has ended.
  uint32_t rowsHeld;
  // The cursor was closed by the server's end of its transaction where the
  // application's own call did not end it (a commit turned into a
  // rollback, the rollback of a failed statement): the application still
  // takes it for open, and its close of it is no refusal. Until the next
  // execution or SQLFreeStmt.
  uint32_t closedBehind;
};

// Walks the connection's statements (RDA_CliHDBC::stmts), oldest first,
// until `visit` returns true for one: that one, else NULL. `visit` may close
// the statement it is given (the walk has taken the next one already).
template <class Visit>
RDA_CliHSTMT* RDA_cliWalkStmts(const RDA_CliHDBC* conn, Visit&& visit) {
  if (conn == nullptr || conn->stmts.head.next == nullptr) return nullptr;
  for (RdaCliLink* l = conn->stmts.head.next; l != &conn->stmts.head;) {
    RdaCliLink* next = l->next;
    // The ring's link is a statement's first member.
    auto* stmt = reinterpret_cast<RDA_CliHSTMT*>(l);
    if (visit(stmt)) return stmt;
    l = next;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Rings

void RDA_cliRingInit(RdaCliRing* ring);
void RDA_cliRingAppend(RdaCliRing* ring, RdaCliLink* link);
void RDA_cliRingRemove(RdaCliRing* ring, RdaCliLink* link);

// ---------------------------------------------------------------------------
// Allocation and release

// The ring of all environments; NULL while there is none.
extern RdaCliRing* henvList;

int32_t rda_cliAllocEnv(RDA_CliHENV** out);
int32_t rda_cliFreeEnv(RDA_CliHENV* henv);
int32_t rda_cliAllocConnect(RDA_CliHENV* henv, RDA_CliHDBC** out);
int32_t rda_cliFreeConnect(RDA_CliHDBC* hdbc);
int32_t rda_cliAllocStmt(RDA_CliHDBC* hdbc, RDA_CliHSTMT** out);
// Option 0 close, 1 drop, 2 unbind, 3 reset parameters. A drop always
// frees the statement: when the server could not be told to close its
// cursor or release it (the association went, say), the answer is 1 and
// the diagnostics are on the connection.
int32_t rda_cliFreeStmt(RDA_CliHSTMT* hstmt, int16_t option);
// The connection's statement with `opId`, or NULL.
RDA_CliHSTMT* RDA_cliGetStmtHndl(RDA_CliHDBC* hdbc, uint32_t opId);
// Empties the event queue of the connection's environment. Always 0.
int32_t rda_cliPurgeEnvQueue(RDA_CliHDBC* hdbc);

// Frees a statement block (unlinked from its connection, tag complemented).
void RDA_cliDropStmt(RDA_CliHSTMT* hstmt);
// Frees every record of a ring of columns, parameters or parameter
// descriptions (items whose links come first).
void RDA_cliFreeRecords(RdaCliRing* ring);

// ---------------------------------------------------------------------------
// Connection options

inline constexpr int32_t RDA_CLI_CONN_OPT_QUERY_TIMEOUT = 0;
inline constexpr int32_t RDA_CLI_CONN_OPT_MAX_ROWS = 1;
inline constexpr int32_t RDA_CLI_CONN_OPT_AUTOCOMMIT = 102;
inline constexpr int32_t RDA_CLI_CONN_OPT_CONNECTION_TIMEOUT = 113;
inline constexpr int32_t RDA_CLI_CONN_OPT_1000 = 1000;
inline constexpr int32_t RDA_CLI_CONN_OPT_1001 = 1001;
inline constexpr int32_t RDA_CLI_CONN_OPT_ASSOCIATED = 1002;
// 1: the server's rollback closes its cursors (RDA_CLI_CONN_ROLLBACK_CLOSES).
inline constexpr int32_t RDA_CLI_CONN_OPT_ROLLBACK_CLOSES = 1003;

int32_t rda_cliSetConnectOption(RDA_CliHDBC* hdbc, int32_t option, uint32_t value);
int32_t rda_cliGetConnectOption(RDA_CliHDBC* hdbc, int32_t option, uint32_t* value);
int32_t rda_cliSetDecimalPointOption(RDA_CliHDBC* hdbc, char value);
int32_t rda_cliSetMaxRowsOption(RDA_CliHDBC* hdbc, uint32_t value);
int32_t rda_cliSetStmtOptionsSupport(RDA_CliHDBC* hdbc, uint32_t value);
int32_t rda_cliSetQueryTimeoutSupport(RDA_CliHDBC* hdbc, uint32_t value);
int32_t rda_cliSetConnOptionAlwaysUseCursor(RDA_CliHDBC* hdbc, uint32_t value);
int32_t rda_cliSetProductType(RDA_CliHDBC* hdbc, uint32_t value);
int32_t rda_cliSetMapDefaultWcharAsChar(RDA_CliHDBC* hdbc, uint32_t value);
