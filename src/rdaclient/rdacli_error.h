// Diagnostics of the RDA client: the first-in first-out lists of the
// environment, connection and statement blocks, the process-wide SQLSTATE
// table they are made from (built once from section "RDAC" of the message
// file qverror.bin, else from the built-in table), and the reading of the
// lists by the ODBC layer.
#pragma once

#include <cstdint>
#include <cwchar>

#include "src/rdaclient/qverror.h"

struct XmTree;
struct RDA_CliHENV;
struct RDA_CliHDBC;
struct RDA_CliHSTMT;

// Rows of the SQLSTATE table (RDA_cliErrorIndex) that the client names.
inline constexpr uint32_t RDA_CLI_ROW_NO_ERROR = 0;              // 00000
inline constexpr uint32_t RDA_CLI_ROW_DISCONNECT_ERROR = 1;      // 01002
inline constexpr uint32_t RDA_CLI_ROW_TRUNCATED = 2;             // 01004
inline constexpr uint32_t RDA_CLI_ROW_RESTRICTED_TYPE = 5;       // 07006
inline constexpr uint32_t RDA_CLI_ROW_DESCRIPTOR_COUNT = 6;      // 07008
inline constexpr uint32_t RDA_CLI_ROW_CANT_CONNECT = 7;          // 08001
inline constexpr uint32_t RDA_CLI_ROW_CONNECTION_IN_USE = 8;     // 08002
inline constexpr uint32_t RDA_CLI_ROW_NO_CONNECTION = 9;         // 08003
inline constexpr uint32_t RDA_CLI_ROW_CONNECTION_FAILURE = 10;   // 08004
inline constexpr uint32_t RDA_CLI_ROW_OUT_OF_RANGE = 16;         // 22003
inline constexpr uint32_t RDA_CLI_ROW_ASSIGNMENT = 17;           // 22005
inline constexpr uint32_t RDA_CLI_ROW_CURSOR_STATE = 20;         // 24000
inline constexpr uint32_t RDA_CLI_ROW_TRANS_ROLLED_BACK = 23;    // 25S03
inline constexpr uint32_t RDA_CLI_ROW_INVALID_CURSOR_NAME = 26;  // 34000
inline constexpr uint32_t RDA_CLI_ROW_ROLLBACK = 28;             // 40000
inline constexpr uint32_t RDA_CLI_ROW_COMPLETION_UNKNOWN = 29;   // 40001
inline constexpr uint32_t RDA_CLI_ROW_OPERATION_ABORTED = 47;    // HZ180
inline constexpr uint32_t RDA_CLI_ROW_ASSOC_REFUSED_BY_USER = 61;  // HZ500
inline constexpr uint32_t RDA_CLI_ROW_RELEASE_REFUSED = 62;      // HZ510
// The association is lost: the row's text (HZ520's) under 08S01, the state
// of a failed link that applications and pools look for (a driver manager
// that orders a call's records by their state would put an HZ520 first).
inline constexpr uint32_t RDA_CLI_ROW_CONNECTION_LOST = 63;
inline constexpr uint32_t RDA_CLI_ROW_NO_MEMORY = 69;            // S1001
inline constexpr uint32_t RDA_CLI_ROW_INVALID_COLUMN = 70;       // S1002
inline constexpr uint32_t RDA_CLI_ROW_PROGRAM_TYPE = 71;         // S1003
inline constexpr uint32_t RDA_CLI_ROW_DATA_TYPE = 72;            // S1004
inline constexpr uint32_t RDA_CLI_ROW_INVALID_ARGUMENT = 74;     // S1009
inline constexpr uint32_t RDA_CLI_ROW_SEQUENCE = 75;             // S1010
inline constexpr uint32_t RDA_CLI_ROW_TRANSACTION_OPTION = 76;   // S1012
inline constexpr uint32_t RDA_CLI_ROW_ASSOC_REFUSED = 79;        // S1900, or S2xxx with a text
inline constexpr uint32_t RDA_CLI_ROW_STACK_ERROR = 80;          // S1901, or S3xxx-S8xxx with a text
inline constexpr uint32_t RDA_CLI_ROW_SERVER_LOOKUP = 81;        // 08900
inline constexpr uint32_t kRdaCliErrorRows = 82;

// The built-in table: row r is the diagnostic of RDA_cliErrorIndex r.
struct RdaCliStateText {
  const wchar_t* sqlState;
  const wchar_t* message;
};
extern const RdaCliStateText RDAC_gSQLStateTable[kRdaCliErrorRows];

// The process's table (kRdaCliErrorRows rows), NULL until
// rda_initErrorStateTable; and the message file's header and section while
// the table comes from the file (else NULL).
extern QvErrorRow* sQLStateTBL;
struct RdaBinHeader {
  QvErrorFileHeader* header;
  QvErrorSection* section;
};
extern RdaBinHeader gRDABinHeader;

// ---------------------------------------------------------------------------
// Lists

struct RDA_CliErrLink {
  RDA_CliErrLink* next;
  RDA_CliErrLink* prev;
};

// One diagnostic: an item of the tree of the block that owns its list.
struct RDA_CliError : RDA_CliErrLink {
  wchar_t sqlState[kQvSqlStateSize];
  int32_t nativeError;
  wchar_t message[kQvMessageSize];
};

// A ring through its head: ring.next is the oldest entry, ring.prev the
// newest, both the head itself when empty. A zero-filled list is empty too.
// A list keeps its first kRdaCliMaxErrors entries: later ones are dropped
// (a server that keeps sending what the stack refuses fills no memory).
inline constexpr uint32_t kRdaCliMaxErrors = 64;
struct RDA_CliErrorList {
  RDA_CliErrLink ring;
  uint32_t count;
  // Diagnostics given to the list since it was made, kept or not (a full
  // list drops them): a request's outcome looks at what was added while it
  // ran, never at records an earlier call left. Clearing keeps it.
  uint32_t added;
};

void RDA_cliInitErrorList(RDA_CliErrorList* list);
// The oldest entry, or NULL.
RDA_CliError* RDA_cliFirstError(const RDA_CliErrorList* list);
// True for a warning (class 01: a truncation, a fraction dropped, ...),
// which leaves the call successful.
bool RDA_cliIsWarning(const RDA_CliError* e);

// Appends the diagnostic of row `errorIndex` with an optional 8-bit text;
// rows 79 and 80 with a text compute their SQLSTATE from the native error.
// The entry is an item of `tree` (NULL: the thread's root tree).
void RDA_cliAddError(RDA_CliErrorList* list, uint32_t errorIndex, int32_t nativeError, const char* text,
                     XmTree* tree);
// The same, ahead of every entry of the list: the record that says the
// association is lost, which applications and pools look for first. A full
// list gives up its newest entry for it.
void RDA_cliAddErrorFirst(RDA_CliErrorList* list, uint32_t errorIndex, int32_t nativeError, const char* text,
                          XmTree* tree);
// The same with a UTF-8 text.
void RDA_cliAddErrorUtf8(RDA_CliErrorList* list, uint32_t errorIndex, int32_t nativeError, const char* text,
                         XmTree* tree);
// Appends a diagnostic with the given SQLSTATE (up to 5 characters) and
// message (up to 2048; NULL: empty). 1, or 0 when no entry can be had.
int32_t RDA_cliAddSQLState(RDA_CliErrorList* list, const char* sqlState, int32_t nativeError, const char* message,
                           XmTree* tree);
int32_t RDA_cliAddSQLStateW(RDA_CliErrorList* list, const wchar_t* sqlState, int32_t nativeError,
                            const wchar_t* message, XmTree* tree);
int32_t RDA_cliAddSQLStateUtf8(RDA_CliErrorList* list, const char* sqlState, int32_t nativeError,
                               const char* message, XmTree* tree);
// Empties the list; nothing to do (the usual case) costs a test.
void RDA_cliClearErrorListNow(RDA_CliErrorList* list);
inline void RDA_cliClearErrorList(RDA_CliErrorList* list) {
  if (list != nullptr && (list->ring.next != &list->ring || list->count != 0)) RDA_cliClearErrorListNow(list);
}
// Empties a connection's list but for the record of a loss of its
// association not yet told (its first 08S01): a call that tells no loss of
// its own leaves it, with its reason, for the first call that does.
void RDA_cliClearErrorsButLoss(RDA_CliErrorList* list);
// Removes the newest entries until the list holds `keep`.
void RDA_cliDropNewestErrors(RDA_CliErrorList* list, uint32_t keep);
// Unlinks one entry of the list and frees it.
void RDA_cliRemoveError(RDA_CliErrorList* list, RDA_CliError* entry);

// The first record of the list that says the association is gone (08S01),
// or NULL.
RDA_CliError* RDA_cliLossRecord(const RDA_CliErrorList* list);
// A record the list holds is the failure of one more request: counted as
// given again (a request's outcome looks at what was added while it ran),
// without a second copy.
void RDA_cliCountAgain(RDA_CliErrorList* list);
// Appends " - " and `more` to the record's message, as far as it fits.
void RDA_cliExtendMessage(RDA_CliError* e, const char* more);
// A record of the protocol stack's own (rows 79 and 80: S1900, S1901 and
// the states computed from a stack error number): it names internals of
// the client, nothing an application can act on.
bool RDA_cliIsStackRecord(const RDA_CliError* e);
// Moves every record of `from` ahead of those of `to`, in their order (an
// item of `toTree` each); a record that `to` holds already (the same state,
// native error and message) is not copied twice. `from` is left empty.
void RDA_cliMoveErrorsAhead(RDA_CliErrorList* from, RDA_CliErrorList* to, XmTree* toTree);

// ---------------------------------------------------------------------------
// Reading by the ODBC layer

// Pops the oldest diagnostic of the statement's list, else the
// connection's, else the environment's (missing handles are taken from the
// given ones). 0; 100 when there is none ("00000", native 0, length 0);
// -2 for a bad handle. The message is cut to messageSize - 1 characters and
// terminated; `*length` is -3 when it fitted, else its full length.
int32_t rda_cliError(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt, wchar_t* sqlState,
                     int32_t* nativeError, wchar_t* message, int32_t messageSize, int32_t* length);
// The record that the index-th call of rda_cliError from now would pop
// (index from 0), left in place; the outputs and results of rda_cliError.
int32_t rda_cliErrorAt(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt, uint32_t index, wchar_t* sqlState,
                       int32_t* nativeError, wchar_t* message, int32_t messageSize, int32_t* length);
// Reads one diagnostic without removing it, through a cursor of the calling
// thread; `first` = 1 restarts at the oldest. A given statement's list is
// the only one read. Outputs are 8-bit (UTF-8): the SQLSTATE (6 octets) and
// the message cut to messageSize - 1 octets at a character boundary. 0, 100
// at the end, -2 for a bad handle or none.
int32_t rda_cliGetError(RDA_CliHENV* henv, RDA_CliHDBC* hdbc, RDA_CliHSTMT* hstmt, char* sqlState, char* message,
                        int32_t messageSize, int32_t first);
// The records a statement's call left on its connection (the loss of the
// association, the stack's refusals) become the statement's, ahead of its
// own: told with this call, and not again with the next statement's.
void rda_cliTakeConnectionRecords(RDA_CliHSTMT* hstmt);
// The connection's record of a lost association that no call has told yet:
// its message copied into `message` (kQvMessageSize characters) and the
// connection's records dropped (told now); false, with nothing changed,
// when there is none.
bool rda_cliTakeUntoldLoss(RDA_CliHDBC* hdbc, wchar_t* message, int32_t* nativeError);
// 1 when the connection's oldest diagnostic is the server's load-balancing
// refusal (its message ends in "[-2130706431]"), else 0.
int32_t rda_cli_IsLoadBalancingError(RDA_CliHDBC* hdbc);
// Empties the connection's list.
void rda_cli_ClearPrevError(RDA_CliHDBC* hdbc);

// ---------------------------------------------------------------------------
// The table

// Builds sQLStateTBL once: 1, or 0 when not even the built-in table can be
// had. Under hSerializeGlobalMutex.
int32_t rda_initErrorStateTable();
// Frees the table and the file's header records.
void rda_freeErrorStateTable();
// Row `errorIndex` of the table in use (the built-in one before the table
// is built); NULL outside the table.
const wchar_t* rda_cliRowState(uint32_t errorIndex);
const wchar_t* rda_cliRowMessage(uint32_t errorIndex);
