/*
 * Keeps the driver's own diagnostic records and the SQLSTATE row table their texts come from. Each
 * record is a separately allocated LmoError on the ring of the narrowest handle given: statement,
 * then connection, then environment. The add functions compose a record from a table row and an
 * optional text and append it. lmoError takes the front record away, and lmoErrorAt reads one by
 * position and leaves it in place. The row table is loaded under the global mutex, from a custom
 * error file in the schema path or else copied from the built-in rows. Lookups fall back to the
 * built-in rows while no table is loaded.
 */
#include "src/odbc/lmoerr.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/qvthread.h"
#include "common/qvunicode.h"
#include "src/odbc/lmo.h"
#include "src/odbc/odbcwide.h"
#include "src/runtime/gutrace.h"
#include "src/rdaclient/rdacli_blocks.h"
#include "src/rdaclient/rdacli_error.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/runtime/qvinfo.h"

namespace {

constexpr const char* kSrc = "src/lmoerr";

}  // namespace

// Rows are addressed by position: an error index is a row number here. Inserting or moving a row
// changes the meaning of every index a caller passes.
const LmoBuiltinRow ODBC_gSQLStateTable[kLmoErrorRows] = {
    {L"00000", L"Success"},  // 0
    {L"01000", L"Success with warning"},  // 1
    {L"01002", L"Success with warning - Disconnect error"},  // 2
    {L"01003", L"Success with warning - Null value eliminated in set function"},  // 3
    {L"01004", L"Success with warning - Data, right truncation"},  // 4
    {L"01005", L"Success with warning - Insufficient item descriptor areas"},  // 5
    {L"01006", L"Success with warning - Privilege not revoked"},  // 6
    {L"01007", L"Success with warning - Privilege not granted"},  // 7
    {L"02000", L"No data"},  // 8
    {L"07000", L"Dynamic SQL error"},  // 9
    {L"07001", L"Dynamic SQL error - 'using-clause' does not match dynamic parameters"},  // 10
    {L"07002", L"Dynamic SQL error - 'using-clause' does not match target specification"},  // 11
    {L"07003", L"Dynamic SQL error - Cursor specification cannot be executed"},  // 12
    {L"07004", L"Dynamic SQL error - 'using-clause' is required for dynamic parameters"},  // 13
    {L"07005", L"Dynamic SQL error - Prepared statement is not a cursor specification"},  // 14
    {L"07006", L"Dynamic SQL error - restricted data type attribute violation"},  // 15
    {L"07008", L"Dynamic SQL error - Invalid descriptor count"},  // 16
    {L"07009", L"Dynamic SQL error - Invalid descriptor index"},  // 17
    {L"08000", L"Connection exception"},  // 18
    {L"08001", L"Connection exception - Client unable to establish connection"},  // 19
    {L"08002", L"Connection exception - Connection name in use"},  // 20
    {L"08003", L"Connection exception - Connection does not exist"},  // 21
    {L"08004", L"Connection exception - Server rejected the connection"},  // 22
    {L"08006", L"Connection exception - Connection failure"},  // 23
    {L"08007", L"Connection exception - Transaction resolution unknown"},  // 24
    {L"0A000", L"Feature not supported"},  // 25
    {L"0A001", L"Feature not supported - Multiple-server transaction"},  // 26
    {L"21000", L"Cardinality violation"},  // 27
    {L"22000", L"Data exception"},  // 28
    {L"22001", L"Data exception - String data, right truncation"},  // 29
    {L"22002", L"Data exception - Null value, no indicator parameter"},  // 30
    {L"22003", L"Data exception - Numeric value out of range"},  // 31
    {L"22005", L"Data exception - Error in assignment"},  // 32
    {L"22012", L"Data exception - Division by zero"},  // 33
    {L"22019", L"Data exception - Invalid escape character"},  // 34
    {L"22024", L"Data exception - Non-terminated string"},  // 35
    {L"22025", L"Data exception - Invalid escape sequence"},  // 36
    {L"23000", L"Integrity constraint violation"},  // 37
    {L"24000", L"Invalid cursor state"},  // 38
    {L"25000", L"Invalid transaction state"},  // 39
    {L"26000", L"Invalid SQL statement identifier"},  // 40
    {L"28000", L"Invalid authorization specification"},  // 41
    {L"2D000", L"Invalid transaction termination"},  // 42
    {L"2E000", L"Invalid connection name"},  // 43
    {L"33000", L"Invalid SQL descriptor name"},  // 44
    {L"35000", L"Invalid exception number"},  // 45
    {L"37000", L"Syntax error or access violation in PREPARE or EXECUTE IMMEDIATE"},  // 46
    {L"40000", L"Transaction rollback"},  // 47
    {L"40003", L"Transaction rollback - Statement completion unknown"},  // 48
    {L"42000", L"Syntax error or access violation"},  // 49
    {L"44000", L"WITH CHECK OPTION violation"},  // 50
    {L"S1000", L"General error"},  // 51
    {L"S1001", L"Memory allocation failure"},  // 52
    {L"S1002", L"Invalid column number"},  // 53
    {L"S1003", L"Program type out of range"},  // 54
    {L"S1004", L"SQL data type out of range"},  // 55
    {L"S1008", L"Operation canceled"},  // 56
    {L"S1009", L"Invalid argument value"},  // 57
    {L"S1010", L"Function sequence error"},  // 58
    {L"S1012", L"Invalid transaction operation code"},  // 59
    {L"S1015", L"No cursor name available"},  // 60
    {L"S1090", L"Invalid string or buffer length"},  // 61
    {L"S1091", L"Descriptor type out of range"},  // 62
    {L"S1092", L"Option type out of range"},  // 63
    {L"S1093", L"Invalid parameter number"},  // 64
    {L"S1094", L"Invalid scale value"},  // 65
    {L"S1095", L"Function type out of range"},  // 66
    {L"S1096", L"Information type out of range"},  // 67
    {L"S1097", L"Column type out of range"},  // 68
    {L"S1098", L"Scope type out of range"},  // 69
    {L"S1099", L"Nullable type out of range"},  // 70
    {L"S1100", L"Uniqueness option type out of range"},  // 71
    {L"S1101", L"Accuracy option type out of range"},  // 72
    {L"S1102", L"Table type out of range"},  // 73
    {L"S1103", L"Direction option type out of range"},  // 74
    {L"S1106", L"Fetch type out of range"},  // 75
    {L"S1107", L"Row value out of range"},  // 76
    {L"S1108", L"Concurrency option out of range "},  // 77
    {L"S1109", L"Invalid cursor position; no keyset defined"},  // 78
    {L"S1110", L"Invalid driver completion"},  // 79
    {L"S1C00", L"Driver not capable"},  // 80
    {L"S1DE0", L"No data at execution values pending"},  // 81
    {L"S1T00", L"Timeout expired"},  // 82
    {L"99000", L"Yet to classify the error state"},  // 83
    {L"01S02", L"Option value changed"},  // 84
};

// The table stays null until lmo_initErrorStateTable runs. The hglb_ handles are the allocation
// handles that QvFreeMem releases, and gBinHeader holds the custom file's header and section only
// while that source is in use.
LmoSqlStateRow* gSQLStateTable = nullptr;
int32_t giSQLStateTableRows = 0;
void* hglb_gSQLStateTable = nullptr;
LmoBinHeader* gBinHeader = nullptr;
void* hglb_gBinHeader = nullptr;

namespace {

// Copies at most max characters of src into dst and terminates it.
void copyCut(wchar_t* dst, const wchar_t* src, size_t max) {
  // dst needs room for max + 1 characters, and a null src gives an empty string. For example, max
  // 5 with src "S1000X" gives "S1000".
  size_t n = 0;
  if (src != nullptr)
    while (n < max && src[n] != L'\0') ++n;
  std::wmemcpy(dst, src != nullptr ? src : L"", n);
  dst[n] = L'\0';
}

// The row of an error index: the loaded table's, else the built-in one's.
bool rowOf(int32_t index, const wchar_t** sqlState, const wchar_t** message) {
  // A loaded table answers only in-range indices; any other index falls through to the built-in
  // rows. False for a negative index or one at or past kLmoErrorRows.
  if (gSQLStateTable != nullptr && index >= 0 && index < giSQLStateTableRows) {
    *sqlState = gSQLStateTable[index].sqlState;
    *message = gSQLStateTable[index].message;
    return true;
  }
  if (index < 0 || index >= kLmoErrorRows) return false;
  *sqlState = ODBC_gSQLStateTable[index].sqlState;
  *message = ODBC_gSQLStateTable[index].message;
  return true;
}

// Row message, optionally " - " and a text, cut to the add-error limit.
void addComposed(LmoErrorList* list, int32_t index, int32_t native, const wchar_t* text) {
  const wchar_t* state = nullptr;
  const wchar_t* message = nullptr;
  // An unknown index adds no record at all and is only traced.
  if (index >= kLmoErrorRows || !rowOf(index, &state, &message)) {
    TR_TRACE(kSrc, htrODBC, 2, "Error index out of range.");
    return;
  }
  // The whole text, row message plus separator plus text, is cut to kLmoAddErrorChars. Each part
  // takes only the room left, so the separator may itself be cut. For example, row 61 with text
  // "x" gives "Invalid string or buffer length - x".
  wchar_t composed[kLmoAddErrorChars + 1];
  copyCut(composed, message, kLmoAddErrorChars);
  if (text != nullptr) {
    size_t used = std::wcslen(composed);
    for (const wchar_t* p = L" - "; *p != L'\0' && used < kLmoAddErrorChars; ++p) composed[used++] = *p;
    composed[used] = L'\0';
    copyCut(composed + used, text, kLmoAddErrorChars - used);
  }
  lmoAddSQLStateW(list, state, native, composed);
}

LmoErrorList* listOf(LmoEnv* env, LmoDbc* dbc, LmoStmt* stmt) {
  if (stmt != nullptr) return &stmt->errors;
  if (dbc != nullptr) return &dbc->errors;
  if (env != nullptr) return &env->errors;
  return nullptr;
}

}  // namespace

// Narrow text is widened first, itself cut to kLmoAddErrorChars characters. Null text leaves the
// row's message alone in the record.
void lmoAddError(LmoErrorList* list, int32_t index, int32_t native, const char* text) {
  if (list == nullptr) return;
  if (text == nullptr) {
    addComposed(list, index, native, nullptr);
    return;
  }
  wchar_t wide[kLmoAddErrorChars + 1];
  QvWidenText(text, -3, wide, kLmoAddErrorChars + 1);
  addComposed(list, index, native, wide);
}

void lmoAddErrorW(LmoErrorList* list, int32_t index, int32_t native, const wchar_t* text) {
  if (list != nullptr) addComposed(list, index, native, text);
}

// The wide message buffer is a single allocation from QvAllocateWstr. -1 when that fails, else
// lmoAddSQLStateW's result.
int32_t lmoAddSQLState(LmoErrorList* list, const char* sqlState, int32_t native, const char* message) {
  wchar_t state[kLmoSqlStateChars];
  QvWidenText(sqlState != nullptr ? sqlState : "", -3, state, kLmoSqlStateChars);
  wchar_t* wide = QvAllocateWstr(kLmoMessageChars);
  if (wide == nullptr) return -1;
  QvWidenText(message != nullptr ? message : "", -3, wide, kLmoMessageChars);
  const int32_t r = lmoAddSQLStateW(list, state, native, wide);
  QvReleaseWstr(wide);
  return r;
}

int32_t lmoAddSQLStateW(LmoErrorList* list, const wchar_t* sqlState, int32_t native, const wchar_t* message) {
  if (list == nullptr) return -1;
  void* handle = nullptr;
  // Each record is its own block, and its handle is stored in the record so lmoError can release
  // it with QvFreeMem after unlinking.
  auto* e = static_cast<LmoError*>(GAllocMem(&handle, sizeof(LmoError)));
  if (e == nullptr) return -1;
  e->memHandle = handle;
  copyCut(e->sqlState, sqlState, kLmoSqlStateChars - 1);
  e->native = native;
  copyCut(e->message, message, kLmoMessageChars - 1);
  // The first row whose SQLSTATE matches supplies the text, and the loop stops at that first
  // match. Per rowOf, a loaded table's row is preferred over the built-in one.
  if (e->message[0] == L'\0') {
    // A record says something: the text of its SQLSTATE's row, or that
    // none was given.
    const wchar_t* state = nullptr;
    const wchar_t* text = nullptr;
    for (int32_t row = 0; row < kLmoErrorRows && e->message[0] == L'\0'; ++row)
      if (rowOf(row, &state, &text) && std::wcsncmp(state, e->sqlState, kLmoSqlStateChars) == 0)
        copyCut(e->message, text, kLmoMessageChars - 1);
    if (e->message[0] == L'\0')
      std::swprintf(e->message, kLmoMessageChars, L"No message text was given with SQLSTATE %ls", e->sqlState);
  }
  // The count tracks the ring's length. lmoError pops from the front of this ring and lowers the
  // count.
  lmoRingAppend(&list->head, &e->link);
  ++list->count;
  return 0;
}

// The whole ring goes at once and the count returns to 0.
void lmoClearErrorListNow(LmoErrorList* list) {
  if (list == nullptr) return;
  QDelete(&list->head, kQDeletePlain);
  list->count = 0;
}

namespace {

// The SQL state is copied as kLmoSqlStateChars characters, terminator included. lengthOut gets the
// full message length, not the copied one, so truncation shows. For example, messageSize 10 and a
// 25-character message copy 9 characters and report 25.
void copyOut(const LmoError* e, wchar_t* sqlStateOut, int32_t* nativeOut, wchar_t* messageOut, int16_t messageSize,
             int16_t* lengthOut) {
  if (sqlStateOut != nullptr) std::wmemcpy(sqlStateOut, e->sqlState, kLmoSqlStateChars);
  if (nativeOut != nullptr) *nativeOut = e->native;
  const size_t length = std::wcslen(e->message);
  if (messageOut != nullptr && messageSize > 0) copyCut(messageOut, e->message, static_cast<size_t>(messageSize) - 1);
  if (lengthOut != nullptr) *lengthOut = static_cast<int16_t>(length);
}

}  // namespace

// -2 without any handle, 100 when the ring is empty. Otherwise the front record is copied out,
// unlinked and freed; the count never drops below 0.
int16_t lmoError(LmoEnv* env, LmoDbc* dbc, LmoStmt* stmt, wchar_t* sqlStateOut, int32_t* nativeOut,
                 wchar_t* messageOut, int16_t messageSize, int16_t* lengthOut) {
  LmoErrorList* list = listOf(env, dbc, stmt);
  if (list == nullptr) return -2;
  LmoLink* node = lmoRingPopFirst(&list->head);
  if (node == nullptr) return 100;
  if (list->count > 0) --list->count;
  auto* e = reinterpret_cast<LmoError*>(node);
  copyOut(e, sqlStateOut, nativeOut, messageOut, messageSize, lengthOut);
  QvFreeMem(e->memHandle);
  return 0;
}

// index counts from 0 along the ring, stopping at a null link or back at the head. When not found,
// entries receives the number of records walked. A caller can subtract it to continue into another
// list; for example, two records and index 3 give entries 2.
int16_t lmoErrorAt(LmoEnv* env, LmoDbc* dbc, LmoStmt* stmt, uint32_t index, wchar_t* sqlStateOut,
                   int32_t* nativeOut, wchar_t* messageOut, int16_t messageSize, int16_t* lengthOut,
                   uint32_t* entries) {
  if (entries != nullptr) *entries = 0;
  const LmoErrorList* list = listOf(env, dbc, stmt);
  if (list == nullptr) return -2;
  uint32_t n = 0;
  for (const LmoLink* l = list->head.next; l != nullptr && l != &list->head; l = l->next, ++n) {
    if (n == index) {
      copyOut(reinterpret_cast<const LmoError*>(l), sqlStateOut, nativeOut, messageOut, messageSize, lengthOut);
      return 0;
    }
  }
  if (entries != nullptr) *entries = n;
  return 100;
}

// Copies the built-in rows into one allocation and cuts over-long keys or messages, only tracing
// that they were cut. The handle and pointer are published only when every row is copied.
int32_t lmo_initErrorStateTableInternal() {
  void* handle = nullptr;
  auto* rows = static_cast<LmoSqlStateRow*>(GAllocMem(&handle, sizeof(LmoSqlStateRow) * kLmoErrorRows));
  if (rows == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "Error allocating memory for error message array.");
    return 0;
  }
  for (int32_t i = 0; i < kLmoErrorRows; ++i) {
    const LmoBuiltinRow& b = ODBC_gSQLStateTable[i];
    if (std::wcslen(b.sqlState) > kLmoSqlStateChars - 1)
      TR_TRACE(kSrc, htrODBC, 16, "Key %d was too long and has been truncated to %d characters.", i,
               kLmoSqlStateChars - 1);
    copyCut(rows[i].sqlState, b.sqlState, kLmoSqlStateChars - 1);
    if (std::wcslen(b.message) > kLmoMessageChars - 1)
      TR_TRACE(kSrc, htrODBC, 16, "Message %d was too long and has been truncated to %d characters.", i,
               kLmoMessageChars - 1);
    copyCut(rows[i].message, b.message, kLmoMessageChars - 1);
  }
  hglb_gSQLStateTable = handle;
  gSQLStateTable = rows;
  giSQLStateTableRows = kLmoErrorRows;
  return 1;
}

namespace {

void traceReader(void*, bool error, const char* text) { TR_TRACE(kSrc, htrODBC, error ? 2 : 16, "%s", text); }

// Rows go into hglb_gSQLStateTable, so lmo_freeErrorStateTable releases either source the same
// way.
QvErrorRow* allocReaderRows(void*, int32_t rows) {
  return static_cast<QvErrorRow*>(GAllocMem(&hglb_gSQLStateTable, sizeof(QvErrorRow) * static_cast<size_t>(rows)));
}

void freeReaderRows(void*, QvErrorRow*) {
  QvFreeMem(hglb_gSQLStateTable);
  hglb_gSQLStateTable = nullptr;
}

void freeBinHeader() {
  QvFreeMem(hglb_gBinHeader);
  hglb_gBinHeader = nullptr;
  gBinHeader = nullptr;
}

}  // namespace

// The path is the schema path followed by kQvErrorFileName. A schema path over
// kQvErrorSchemaPathMax, or a composed path that would not fit, gives 0 before anything is
// allocated.
int32_t lmo_initErrorStateTableFromCustomFile() {
  TR_TRACE(kSrc, htrODBC, 128, "lmo_initErrorStateTableFromCustomFile() called.");
  char schema[QV_PATH_SIZE] = "";
  qv_getInfo(QV_INFO_SCHEMAPATH, 0, schema, sizeof schema, -1);
  if (std::strlen(schema) > kQvErrorSchemaPathMax) {
    TR_TRACE(kSrc, htrODBC, 2, "Full schema path too large to fit into buffer.");
    return 0;
  }
  char path[QV_PATH_SIZE];
  // The length was checked above; a path that would be cut is no path.
  const int written = std::snprintf(path, sizeof path, "%s%s", schema, kQvErrorFileName);
  if (written < 0 || static_cast<size_t>(written) >= sizeof path) return 0;
  gBinHeader = static_cast<LmoBinHeader*>(GAllocMem(&hglb_gBinHeader, sizeof(LmoBinHeader)));
  if (gBinHeader == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "Error allocating memory to hold header data.");
    return 0;
  }
  *gBinHeader = LmoBinHeader{};
  // The reader is told to expect kLmoErrorRows rows, so a loaded table has the same row count and
  // indices as the built-in one.
  const QvErrorFileReader reader{"ODBC", kLmoErrorRows, allocReaderRows, freeReaderRows, traceReader, nullptr};
  QvErrorRow* table = nullptr;
  switch (qvReadErrorFile(path, reader, &gBinHeader->header, &gBinHeader->section, &table)) {
    case QvErrorFileResult::Loaded:
      gSQLStateTable = table;
      giSQLStateTableRows = kLmoErrorRows;
      TR_TRACE(kSrc, htrODBC, 16, "Custom error messages from file:<%s> will be used.", path);
      return 1;
    case QvErrorFileResult::Missing:
      TR_TRACE(kSrc, htrODBC, 16, "Custom error message file is not found. Standard error messages will be reported.");
      break;
    case QvErrorFileResult::Failed:
      break;
  }
  // A missing or failed file leaves no header behind, and the 0 tells the caller to use the
  // built-in rows.
  freeBinHeader();
  return 0;
}

// Under the global mutex, a table already present is kept and 1 is returned without reloading.
// Otherwise the custom file is tried before the built-in rows; 0 only when both fail.
int32_t lmo_initErrorStateTable() {
  QvCheckedLock lock(hSerializeGlobalMutex);
  if (gSQLStateTable != nullptr) return 1;
  if (lmo_initErrorStateTableFromCustomFile() == 1) return 1;
  if (lmo_initErrorStateTableInternal() == 1) return 1;
  TR_TRACE(kSrc, htrODBC, 2,
           "lmo_initErrorStateTableInternal() returned error: Error message module initialization has failed.");
  return 0;
}

void lmo_freeErrorStateTable() {
  QvCheckedLock lock(hSerializeGlobalMutex);
  // Pointer and count are cleared first, so rowOf falls back to the built-in rows from here on.
  gSQLStateTable = nullptr;
  giSQLStateTableRows = 0;
  QvFreeMem(hglb_gSQLStateTable);
  hglb_gSQLStateTable = nullptr;
  freeBinHeader();
}

// An unknown code maps to an empty string, never to null.
const char* MapRetCodeToStr(int32_t code) {
  switch (code) {
    case 0: return "SQL_SUCCESS";
    case 1: return "SQL_SUCCESS_WITH_INFO";
    case 2: return "SQL_STILL_EXECUTING";
    case 99: return "SQL_NEED_DATA";
    case 100: return "SQL_NO_DATA";
    case 110: return "SQL_ROWLIMIT_EXCEEDED";
    case -1: return "SQL_ERROR";
    case -2: return "SQL_INVALID_HANDLE";
    default: return "";
  }
}

// Traces each record without removing any. The UTF-8 buffers allow four bytes per wide character.
// 100 for an empty list.
int16_t getOdbcError(LmoEnv* env, LmoDbc* dbc, LmoStmt* stmt) {
  LmoErrorList* list = listOf(env, dbc, stmt);
  if (list == nullptr) return -2;
  if (lmoRingEmpty(&list->head)) return 100;
  for (LmoLink* n = list->head.next; n != &list->head; n = n->next) {
    const auto* e = reinterpret_cast<const LmoError*>(n);
    char state[kLmoSqlStateChars * 4];
    char message[kLmoMessageChars * 4];
    QvToUtf8(e->sqlState, state, sizeof state);
    QvToUtf8(e->message, message, sizeof message);
    TR_TRACE(kSrc, htrODBC, 16, "   SQLState=%s, ErrorMsg=%s", state, message);
  }
  return 0;
}

namespace {

// A client list that holds nothing and needs no setting up: a clear would
// change nothing.
bool clientListEmpty(const RDA_CliErrorList* list) { return list->count == 0 && list->ring.next == &list->ring; }

}  // namespace

// Clears the driver's statement records and then the client statement's. The liveness check of the
// client block is cached in clientSeen and clientSeenAt, and is only repeated when the handle
// changed or the client's blocks changed since. Null when there is no client statement or it is
// not live; otherwise blockChanges receives the stamp it was found live at.
RDA_CliHSTMT* lmoClearStmtErrors(LmoStmt* stmt, uint64_t* blockChanges) {
  lmoClearErrorList(&stmt->errors);
  RDA_CliHSTMT* c = stmt->rdaStmt;
  if (c == nullptr) return nullptr;
  // Found live before, and no block came or went since: live still.
  if (c != stmt->clientSeen || !RDA_cliBlocksUnchanged(stmt->clientSeenAt)) {
    uint64_t at = kLmoNotSeen;
    if (!RDA_cliIsLiveBlockAt(c, RDA_CLI_TAG_HSTMT, &at)) return nullptr;
    stmt->clientSeen = c;
    stmt->clientSeenAt = at;
  }
  if (!clientListEmpty(&c->errors)) RDA_cliClearErrorList(&c->errors);
  if (blockChanges != nullptr) *blockChanges = stmt->clientSeenAt;
  return c;
}

// Clears the connection's records but keeps the client record returned by RDA_cliLossRecord, if
// any.
void lmoClearDbcErrors(LmoDbc* dbc) {
  lmoClearErrorList(&dbc->errors);
  RDA_CliHDBC* c = dbc->rdaDbc;
  if (c == nullptr || !RDA_cliIsLiveBlock(c, RDA_CLI_TAG_HDBC) || c->errors.count == 0) return;
  const RDA_CliError* loss = RDA_cliLossRecord(&c->errors);
  if (loss == nullptr) {
    RDA_cliClearErrorList(&c->errors);
    return;
  }
  for (RDA_CliErrLink* l = c->errors.ring.next; l != &c->errors.ring;) {
    // The next link is taken before removal, which unlinks l.
    RDA_CliErrLink* next = l->next;
    if (l != loss) RDA_cliRemoveError(&c->errors, static_cast<RDA_CliError*>(l));
    l = next;
  }
}

// Moves the connection's first client record into the driver's list. A client code other than 0,
// such as 100 when it has none, is returned and nothing is added.
int32_t QvAddRdaCliErrorToLmo(RDA_CliHDBC* rdaDbc, LmoDbc* dbc) {
  if (dbc == nullptr) return -2;
  wchar_t state[kLmoSqlStateChars] = L"";
  int32_t native = 0;
  wchar_t* message = QvAllocateWstr(kQvMessageSize);
  if (message == nullptr) return -1;
  int32_t length = 0;
  int32_t r = rda_cliError(nullptr, rdaDbc, nullptr, state, &native, message, kQvMessageMax, &length);
  if (r == 0) r = lmoAddSQLStateW(&dbc->errors, state, native, message);
  QvReleaseWstr(message);
  return r;
}

// Traces the driver's records, then the client's from the first on, with messages cut to 100
// bytes. It returns the first non-zero client code, which ends the walk.
int16_t printErrList(LmoEnv* env, LmoDbc* dbc, LmoStmt* stmt) {
  getOdbcError(env, dbc, stmt);
  constexpr int32_t kMessageBytes = 100;
  char state[kLmoSqlStateChars];
  char message[kMessageBytes];
  for (int32_t first = 1;; first = 0) {
    const int32_t r = rda_cliGetError(env != nullptr ? env->rdaEnv : nullptr, dbc != nullptr ? dbc->rdaDbc : nullptr,
                                      stmt != nullptr ? stmt->rdaStmt : nullptr, state, message, kMessageBytes, first);
    if (r != 0) return static_cast<int16_t>(r);
    TR_TRACE(kSrc, htrODBC, 16, "   SQLState=%s, ErrorMsg=%s", state, message);
  }
}
