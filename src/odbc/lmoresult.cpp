// Result sets of the ODBC layer: describing, binding and reading the columns
// of an executed statement, the row count and further result sets, and the
// names of SQL types (from the information file, else asked of the
// server).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "src/odbc/cores.h"
#include "src/odbc/exports.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/lmoparam.h"
#include "src/odbc/lmoresult.h"
#include "src/odbc/odbcapi.h"
#include "src/odbc/odbcwide.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_exec.h"
#include "src/rdaclient/rdacli_fetch.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/runtime/gutrace.h"
#include "src/runtime/inifile.h"
#include "src/runtime/qvinfo.h"

namespace {

constexpr const char* kSrc = "src/lmoresult";

constexpr int32_t kErrColumn = 53;  // S1002
constexpr int16_t kCChar = 1;
constexpr int16_t kCDefault = 99;
constexpr int32_t kTypeNameBytes = 32;  // a type name and its terminator
constexpr int32_t kInfoPathBytes = 512;

// Resolves the handle through lmoLiveStmt and traces a dead one under the caller's ODBC name; each
// caller turns a null result into -2 without touching any error list.
LmoStmt* liveStatement(LmoStmt* stmt, const char* name) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) TR_TRACE(kSrc, htrODBC, 2, "%s: Invalid Statement handle", name);
  return s;
}

// How SQLColAttributes answers an attribute it asks of the client in
// another form.
enum class Mode { Plain, Display, Unsigned, Searchable, TypeName };

// A value or text of a server answer that may go into the information file:
// a line of its own.
bool fitsIniLine(const char* value) { return std::strpbrk(value, "\r\n") == nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Describing

int16_t QVSQLNumResultCols(LmoStmt* stmt, int16_t* columns) {
  // Only checks the handle here; the counting is done by QVSQLNumResultColsOn, so a dead handle
  // gives -2.
  LmoStmt* s = liveStatement(stmt, "SQLNumResultCols");
  return s != nullptr ? QVSQLNumResultColsOn(s, columns) : int16_t{-2};
}

// The client handle passed in is used, through rda_cliNumResultColsOn, only when it is the
// statement's own; any other value falls back to rda_cliNumResultCols on s->rdaStmt. A null output
// pointer is replaced by a local, so the client always has somewhere to write.
int16_t QVSQLNumResultColsOn(LmoStmt* s, int16_t* columns, RDA_CliHSTMT* liveClient) {
  lmoClearErrorList(&s->errors);
  int16_t local = 0;
  if (columns == nullptr) columns = &local;
  return static_cast<int16_t>(liveClient != nullptr && liveClient == s->rdaStmt
                                  ? rda_cliNumResultColsOn(liveClient, columns)
                                  : rda_cliNumResultCols(s->rdaStmt, columns));
}

// Column 0 is refused with S1002 and a negative name-buffer length with the bad-length error, both
// before the client is asked. Null length and type pointers get locals, because both are read back
// after a successful description.
int16_t QVSQLDescribeColW(LmoStmt* stmt, uint16_t column, wchar_t* name, int16_t bufferLength, int16_t* nameLength,
                          int16_t* sqlType, uint64_t* columnSize, int16_t* decimalDigits, int16_t* nullable) {
  LmoStmt* s = liveStatement(stmt, "SQLDescribeCol");
  if (s == nullptr) return -2;
  lmoClearErrorList(&s->errors);
  if (column == 0) {
    lmoAddError(&s->errors, kErrColumn, 0, nullptr);
    TR_TRACE(kSrc, htrODBC, 2, "SQLDescribeCol: Column number null");
    return -1;
  }
  if (bufferLength < 0) {
    lmoAddError(&s->errors, kLmoErrBadLength, 0, "SQLDescribeCol: Length of the column name buffer negative");
    return -1;
  }
  int16_t localLength = 0;
  int16_t localType = 0;
  if (nameLength == nullptr) nameLength = &localLength;
  if (sqlType == nullptr) sqlType = &localType;
  const int32_t r = rda_cliDescribeCol(s->rdaStmt, static_cast<int16_t>(column), name, bufferLength, nameLength,
                                       sqlType, columnSize, decimalDigits, nullable);
  if (r == 0) {
    // A name length of -3 from the client means the name came back terminated: it is measured here
    // in characters with wcslen, or 0 when there is no name buffer.
    if (*nameLength == -3) *nameLength = name != nullptr ? static_cast<int16_t>(std::wcslen(name)) : 0;
    *sqlType = lmoOdbcVersionType(s, *sqlType);
  }
  return static_cast<int16_t>(r);
}

int16_t QVSQLColAttributesW(LmoStmt* stmt, uint16_t column, uint16_t attribute, void* text, int16_t bufferLength,
                            int16_t* textLength, int64_t* number) {
  LmoStmt* s = liveStatement(stmt, "SQLColAttributes");
  if (s == nullptr) return -2;
  lmoClearErrorList(&s->errors);
  // Without a text buffer the answer goes into this local one, and bufferLength becomes its size
  // in bytes (16 wide characters), which is the unit the client receives.
  wchar_t local[16];
  auto* buffer = static_cast<wchar_t*>(text);
  if (buffer == nullptr) {
    buffer = local;
    bufferLength = sizeof local;
  }
  // The first character is cleared only when at least one wide character fits, so that the
  // emptiness check on the type name below does not read a value left from earlier.
  if (bufferLength >= static_cast<int16_t>(sizeof(wchar_t))) buffer[0] = L'\0';
  int16_t localLength = 0;
  int64_t localNumber = 0;
  if (textLength == nullptr) textLength = &localLength;
  if (number == nullptr) number = &localNumber;
  *textLength = 0;

  // These four attributes are answered here with fixed values, and the client is never asked for
  // them.
  switch (attribute) {
    case SQL_COLUMN_UPDATABLE:
      *number = 1;
      *textLength = 4;
      return 0;
    case SQL_COLUMN_CASE_SENSITIVE:
      *number = 1;
      return 0;
    case SQL_COLUMN_MONEY:
    case SQL_COLUMN_AUTO_INCREMENT:
      *number = 0;
      return 0;
    default:
      break;
  }

  // Display size, unsigned and searchable are derived from the column's SQL type, so the type is
  // what gets asked; a label is answered with the column's name.
  Mode mode = Mode::Plain;
  uint16_t asked = attribute;
  switch (attribute) {
    case SQL_COLUMN_DISPLAY_SIZE: mode = Mode::Display; asked = SQL_COLUMN_TYPE; break;
    case SQL_COLUMN_UNSIGNED: mode = Mode::Unsigned; asked = SQL_COLUMN_TYPE; break;
    case SQL_COLUMN_SEARCHABLE: mode = Mode::Searchable; asked = SQL_COLUMN_TYPE; break;
    case SQL_COLUMN_LABEL: asked = SQL_COLUMN_NAME; break;
    default: break;
  }
  const auto col = static_cast<int16_t>(column);
  int32_t r = rda_cliColAttribute(s->rdaStmt, col, asked, buffer, bufferLength, textLength, number);
  // When the client gives no type name (no length and empty text), the type code is asked instead
  // and its name is looked up by mapTypeToName.
  if (attribute == SQL_COLUMN_TYPE_NAME) {
    if (*textLength < 1 && buffer[0] == L'\0') {
      TR_TRACE(kSrc, htrODBC, 16,
               "Type Name was not available in Result Column Attributes. We will map the type information.\n");
      mode = Mode::TypeName;
      asked = SQL_COLUMN_TYPE;
      r = rda_cliColAttribute(s->rdaStmt, col, asked, buffer, bufferLength, textLength, number);
    } else {
      TR_TRACE(kSrc, htrODBC, 16, "Type Name was available in Result Column Attributes.\n");
    }
  }
  // Only a type answer, or the code behind a mapped type name, is converted to its ODBC 3 code. In
  // Display, Unsigned and Searchable modes the code stays unconverted, which is why dates still
  // appear there as 9, 10 and 11.
  if (attribute == SQL_COLUMN_TYPE || mode == Mode::TypeName)
    *number = lmoOdbcVersionType(s, static_cast<int16_t>(*number));
  // A terminated text is measured in bytes: "INT" with a 4-byte wchar_t gives 12.
  if (*textLength == -3) *textLength = static_cast<int16_t>(std::wcslen(buffer) * sizeof(wchar_t));

  switch (mode) {
    case Mode::Plain:
      break;
    case Mode::Display:
      // Fixed display sizes, counted in characters: for type 4 the widest value, -2147483648, has
      // 11 characters, and for type 5, -32768 has 6.
      switch (*number) {
        case 4: *number = 11; break;
        case 5: *number = 6; break;
        case -7: *number = 1; break;
        case -6: *number = 4; break;
        case 7: *number = 14; break;
        case 6: case 8: *number = 24; break;
        case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
          // Binary data shows as two hexadecimal digits a byte (SQL_C_CHAR
          // reads it so), as many as a 32-bit length holds at most (a long
          // column's length is the largest already).
          r = rda_cliColAttribute(s->rdaStmt, col, SQL_COLUMN_LENGTH, nullptr, 0, textLength, number);
          // Each byte is shown as two digits, so a length of 100 gives 200. Any length above
          // INT32_MAX / 2 (1073741823) gives INT32_MAX, so the doubling cannot overflow.
          if (r == 0) *number = *number > INT32_MAX / 2 ? INT32_MAX : *number * 2;
          break;
        default: {
          const bool dateTime = *number == 9 || *number == 10 || *number == 11;
          // A date or time type's display size is its precision; for every other type it is the
          // column's length, asked without a text buffer.
          r = dateTime ? rda_cliColAttribute(s->rdaStmt, col, SQL_COLUMN_PRECISION, buffer, bufferLength, textLength,
                                             number)
                       : rda_cliColAttribute(s->rdaStmt, col, SQL_COLUMN_LENGTH, nullptr, 0, textLength, number);
          if (*textLength == -3) *textLength = static_cast<int16_t>(QvNarrowLength(buffer, -3));
          break;
        }
      }
      break;
    case Mode::Unsigned:
      *number = *number == 1 || *number == 12 ? 1 : 0;
      break;
    case Mode::Searchable:
      *number = *number == -1 || *number == -4 || *number == -10 ? SQL_LIKE_ONLY : SQL_SEARCHABLE;
      break;
    case Mode::TypeName:
      // The code passed in is the one converted at the type step, so in an ODBC 3 environment a
      // date column is looked up under key 91.
      mapTypeToName(s, static_cast<int16_t>(*number), buffer, bufferLength, textLength);
      break;
  }
  return static_cast<int16_t>(r);
}

// ---------------------------------------------------------------------------
// Type names

void mapTypeToName(LmoStmt* stmt, int16_t sqlType, wchar_t* buffer, int16_t bufferLength, int16_t* length) {
  // Outputs are cleared first, so a type that neither the file nor the server can name leaves
  // empty text and a length of 0.
  if (buffer != nullptr && bufferLength >= static_cast<int16_t>(sizeof(wchar_t))) buffer[0] = L'\0';
  if (length != nullptr) *length = 0;
  // "qvinfo.ini" stays the path unless qv_getInfo writes the configured information file's path
  // into the buffer.
  char path[kInfoPathBytes] = "qvinfo.ini";
  qv_getInfo(QV_INFO_INFOINIFILE, 0, path, sizeof path, -1);
  char key[16];
  // The key is the decimal type code, for example "-9", looked up in the QV_TYPES section with an
  // empty default.
  std::snprintf(key, sizeof key, "%d", sqlType);
  char name[kTypeNameBytes] = "";
  GetPrivateProfileString("QV_TYPES", key, "", name, sizeof name, path);
  if (name[0] == '\0') {
    int16_t found = 0;
    // A name missing from the file is asked of the server and, when the answer is non-empty,
    // written back to the file, so that later look-ups do not query again.
    if (lmoRequestType(stmt->dbc, key, name, sizeof name, &found) == 0 && name[0] != '\0') {
      // Later look-ups are answered from the file, unless the server's
      // answer would break its lines.
      if (fitsIniLine(name)) WritePrivateProfileString("QV_TYPES", key, name, path);
      else TR_TRACE(kSrc, htrODBC, 16, "Type name of %s not kept: it holds a line break", key);
    }
  }
  // The name is widened into as many characters as the byte length allows, and the length reported
  // is in bytes: "VARCHAR" gives 28 with a 4-byte wchar_t.
  const auto chars = static_cast<int64_t>(std::strlen(name));
  if (chars == 0) return;
  if (buffer != nullptr && bufferLength >= static_cast<int16_t>(sizeof(wchar_t)))
    QvWidenText(name, chars, buffer, bufferLength / static_cast<int32_t>(sizeof(wchar_t)));
  if (length != nullptr) *length = static_cast<int16_t>(chars * static_cast<int64_t>(sizeof(wchar_t)));
}

namespace {

// The steps of the type-name query on the connection's own context: the
// cores themselves.
struct CoreSteps {
  // Allocates a statement handle and hands it back through the void pointer that requestType
  // passes from step to step.
  static int16_t alloc(LmoDbc* d, void** s) {
    LmoStmt* stmt = nullptr;
    const int16_t r = QVSQLAllocStmt(d, &stmt);
    *s = stmt;
    return r;
  }
  // -3 as the length marks the query text as terminated.
  static int16_t prepare(void* s, char* text) { return QVSQLPrepare(static_cast<LmoStmt*>(s), text, -3); }
  static int16_t execute(void* s) { return QVSQLExecute(static_cast<LmoStmt*>(s)); }
  static int16_t bind(void* s, char* buffer, int16_t length, int64_t* indicator) {
    return QVSQLBindCol(static_cast<LmoStmt*>(s), 1, kCChar, buffer, length, indicator);
  }
  static int16_t fetch(void* s) { return QVSQLFetch(static_cast<LmoStmt*>(s)); }
  // Option 1 is the same drop that DispatchedSteps requests with SQL_DROP.
  static int16_t drop(void* s) { return QVSQLFreeStmt(static_cast<LmoStmt*>(s), 1); }
};

// The same from an application's thread: each step through the dispatch,
// on the connection's context and under its lock.
struct DispatchedSteps {
  static int16_t alloc(LmoDbc* d, void** s) { return lmoSQLAllocStmt(d, s); }
  static int16_t prepare(void* s, char* text) { return lmoSQLPrepare(s, reinterpret_cast<SQLCHAR*>(text), SQL_NTS); }
  static int16_t execute(void* s) { return lmoSQLExecute(s); }
  static int16_t bind(void* s, char* buffer, int16_t length, int64_t* indicator) {
    return lmoSQLBindCol(s, 1, SQL_C_CHAR, buffer, length, indicator);
  }
  static int16_t fetch(void* s) { return lmoSQLFetch(s); }
  static int16_t drop(void* s) { return lmoSQLFreeStmt(s, SQL_DROP); }
};

// Runs alloc, prepare, execute, bind, fetch and drop in that order, each only when the previous
// step returned 0 (alloc may also return 1). The template parameter chooses whether those calls go
// directly to the cores or through the dispatch.
template <class Steps>
int16_t requestType(LmoDbc* dbc, const char* type, char* buffer, int16_t bufferLength, int16_t* length) {
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    SQLRequestType: called");
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLRequestType: Invalid hdbc handle");
    return -2;
  }
  char local[50];
  // A missing or non-positive buffer is replaced by a 50-byte local one: the query still runs, but
  // its answer is discarded.
  if (buffer == nullptr || bufferLength <= 0) {
    buffer = local;
    bufferLength = sizeof local;
  }
  buffer[0] = '\0';
  char table[sizeof gsSchemaOwner + 16];
  // The table is qualified with the schema owner when one is set; the trailing space separates it
  // from the WHERE clause.
  if (gsSchemaOwner[0] == '\0') std::snprintf(table, sizeof table, "QV_TYPES ");
  else std::snprintf(table, sizeof table, "%s.QV_TYPES ", gsSchemaOwner);
  // 64 bytes is enough for the fixed words of the SELECT plus the terminator, added to the lengths
  // of the table name and the type text.
  const size_t textSize = std::strlen(table) + std::strlen(type != nullptr ? type : "") + 64;
  char* text = static_cast<char*>(std::malloc(textSize));
  if (text == nullptr) return -1;
  std::snprintf(text, textSize, "SELECT TYPE_NAME FROM %s WHERE DATA_TYPE = %s", table, type != nullptr ? type : "");

  void* s = nullptr;
  int64_t indicator = 0;
  int16_t r = Steps::alloc(d, &s);
  if (r == 0 || r == 1) {
    if ((r = Steps::prepare(s, text)) == 0 && (r = Steps::execute(s)) == 0 &&
        (r = Steps::bind(s, buffer, bufferLength, &indicator)) == 0) {
      r = Steps::fetch(s);
      // Results 0 and 110 both deliver the row, just as QVSQLFetch counts both as a row fetched.
      if (r == 0 || r == 110) {
        // The name is terminated at its length when that length fits: an indicator of 7 in a
        // 32-byte buffer sets buffer[7] to 0.
        if (indicator > 0 && indicator < bufferLength) buffer[indicator] = '\0';
        r = Steps::drop(s);
        // Clearing the handle keeps the cleanup below from dropping it a second time; the length
        // is reported only when the drop also succeeded.
        s = nullptr;
        if (r == 0 && length != nullptr) *length = static_cast<int16_t>(indicator);
      }
    }
    // Reached when any step after alloc failed, or when the fetch gave neither 0 nor 110, for
    // example when no row matched.
    if (s != nullptr) Steps::drop(s);
  }
  std::free(text);
  // Any non-zero result, including 1 from a step, leaves the caller an empty name.
  if (r != 0) buffer[0] = '\0';
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    SQLRequestType: returns %s", MapRetCodeToStr(r));
  return r;
}

}  // namespace

// The form used from within the driver, by mapTypeToName: its steps call the cores directly on the
// connection.
int16_t lmoRequestType(LmoDbc* dbc, const char* type, char* buffer, int16_t bufferLength, int16_t* length) {
  return requestType<CoreSteps>(dbc, type, buffer, bufferLength, length);
}

// The exported form runs inside qvExportOn for the connection handle, and its steps go through the
// dispatch.
QV_EXPORT SQLRETURN SQL_API SQLRequestType(SQLHDBC dbc, SQLCHAR* type, SQLCHAR* buffer, SQLSMALLINT bufferLength,
                                           SQLSMALLINT* length) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    return requestType<DispatchedSteps>(static_cast<LmoDbc*>(dbc), reinterpret_cast<const char*>(type),
                                        reinterpret_cast<char*>(buffer), bufferLength, length);
  });
}

// ---------------------------------------------------------------------------
// Binding and reading

int16_t QVSQLBindCol(LmoStmt* stmt, uint16_t column, int16_t cType, void* value, int64_t bufferLength,
                     int64_t* indicator) {
  // Column 0 and a negative buffer length are refused before the client is asked.
  LmoStmt* s = liveStatement(stmt, "SQLBindCol");
  if (s == nullptr) return -2;
  lmoClearErrorList(&s->errors);
  if (column == 0) {
    lmoAddError(&s->errors, kErrColumn, 0, nullptr);
    return -1;
  }
  if (bufferLength < 0) {
    lmoAddError(&s->errors, kLmoErrBadLength, 0, nullptr);
    return -1;
  }
  const int32_t columns = rda_cliDescribedColumns(s->rdaStmt);
  // A column beyond the described result is refused only when binding (value non-null) and only
  // when the client knows the column count (a count of -1 skips the check); unbinding is never
  // checked.
  if (value != nullptr && columns >= 0 && column > columns) {
    char text[96];
    std::snprintf(text, sizeof text, "SQLBindCol: Column %u does not exist, the result has %d columns",
                  static_cast<unsigned>(column), static_cast<int>(columns));
    TR_TRACE(kSrc, htrODBC, 2, "%s", text);
    lmoAddError(&s->errors, kLmoErrDescriptorIndex, 0, text);
    return -1;
  }
  const auto r = static_cast<int16_t>(
      rda_cliBindCol(s->rdaStmt, static_cast<int16_t>(column), cType, value, bufferLength, indicator));
  // The highest bound column is what QVSQLFetchOn checks against the result. For example, binding
  // 3 and then 5 records 5; unbinding 3 leaves 5 in place.
  if (r == 0 && value != nullptr && column > s->highestBoundColumn) s->highestBoundColumn = column;
  // Unbound, the highest is no longer known: the lower ones were checked
  // when they were bound.
  if (r == 0 && value == nullptr && column == s->highestBoundColumn) s->highestBoundColumn = 0;
  return r;
}

// The next row into the bound columns. Every fetch passes here: nothing
// beyond the client's own work.
int16_t QVSQLFetch(LmoStmt* stmt) {
  LmoStmt* s = liveStatement(stmt, "SQLFetch");
  return s != nullptr ? QVSQLFetchOn(s) : int16_t{-2};
}

int16_t QVSQLFetchOn(LmoStmt* s) {
  // The rows-fetched count is zeroed before anything can fail, so every early return reports no
  // row.
  lmoClearErrorList(&s->errors);
  // What the application's boundary kept of the last row is stale now.
  ++s->rowSerial;
  if (s->rowsFetched != nullptr) *s->rowsFetched = 0;
  if (lmoRefuseOnLostConnection(s)) return -1;
  // A column bound before the statement ran may lie beyond its result.
  const int32_t columns = s->highestBoundColumn > 0 ? rda_cliDescribedColumns(s->rdaStmt) : -1;
  if (columns >= 0 && s->highestBoundColumn > columns) {
    char text[96];
    std::snprintf(text, sizeof text, "SQLFetch: Column %u is bound, the result has %d columns",
                  static_cast<unsigned>(s->highestBoundColumn), static_cast<int>(columns));
    TR_TRACE(kSrc, htrODBC, 2, "%s", text);
    lmoAddError(&s->errors, kLmoErrDescriptorIndex, 0, text);
    return -1;
  }
  // The cursor's hold on the transaction is read before the fetch and passed to
  // lmoCommitAfterCursor, which decides from it whether to commit after the fetch.
  const bool held = lmoCursorHoldsTransaction(s);
  auto r = static_cast<int16_t>(rda_cliFetch(s->rdaStmt));
  // The end of the data: the server's cursor is closed, and the transaction
  // it held is committed. A commit that fails fails the fetch, whose row is
  // not given; the cursor then gives no further row, as after a failed
  // block, so that the next fetch does not skip that row.
  if (lmoCommitAfterCursor(s, held, "SQLFetch") != 0) {
    r = -1;
    // Marking the fetch as failed makes lmoRowInError false for this -1, so a commit failure is
    // not counted as a row in error.
    if (s->rdaStmt != nullptr) s->rdaStmt->fetchFailed = 1;
  }
  // One row is counted for results 0, 1 and 110, and for a -1 that left a current row which could
  // not be delivered.
  if (s->rowsFetched != nullptr) *s->rowsFetched = r == 0 || r == 1 || r == 110 || lmoRowInError(s, r) ? 1 : 0;
  return r;
}

// True only for -1 when the client is positioned on a row and its fetch itself did not fail, that
// is, when the row was reached but its values could not be delivered.
bool lmoRowInError(const LmoStmt* s, int16_t r) {
  const RDA_CliHSTMT* c = s->rdaStmt;
  return r == -1 && c != nullptr && c->rowCurrent != 0 && c->fetchFailed == 0;
}

// Only SQL_FETCH_NEXT is accepted, and the offset argument is ignored. Each call is one
// QVSQLFetch, so the rowset holds at most one row.
int16_t QVSQLExtendedFetch(LmoStmt* stmt, uint16_t orientation, int64_t, uint64_t* rowCount, uint16_t* rowStatus) {
  LmoStmt* s = liveStatement(stmt, "SQLExtendedFetch");
  if (s == nullptr) return -2;
  lmoClearErrorList(&s->errors);
  if (orientation != SQL_FETCH_NEXT) {
    lmoAddSQLState(&s->errors, "S1106", 0, "Invalid fetch type");
    TR_TRACE(kSrc, htrODBC, 2, "SQLExtendedFetch: Invalid fetch type");
    return -1;
  }
  int16_t r = QVSQLFetch(s);
  if (r == 110) r = 0;
  // The rowset is one row. A row fetched whose value could not be
  // delivered is SQL_ROW_ERROR, and the call's answer SQL_ERROR, as a
  // single-row fetch's error is.
  const bool error = lmoRowInError(s, r);
  // For example, r = 100 gives a count of 0 and SQL_ROW_NOROW; a -1 with a row in error gives 1
  // and SQL_ROW_ERROR; r = 1 gives 1 and SQL_ROW_SUCCESS.
  const bool none = r > 1 || (r < 0 && !error);
  if (rowCount != nullptr) *rowCount = none ? 0 : 1;
  if (rowStatus != nullptr) *rowStatus = none ? SQL_ROW_NOROW : error ? SQL_ROW_ERROR : SQL_ROW_SUCCESS;
  return r;
}

int16_t QVSQLGetData(LmoStmt* stmt, uint16_t column, int16_t cType, void* value, int64_t bufferLength,
                     int64_t* indicator) {
  LmoStmt* s = liveStatement(stmt, "SQLGetData");
  return s != nullptr ? QVSQLGetDataOn(s, column, cType, value, bufferLength, indicator) : int16_t{-2};
}

int16_t QVSQLGetDataOn(LmoStmt* s, uint16_t column, int16_t cType, void* value, int64_t bufferLength,
                       int64_t* indicator) {
  lmoClearErrorList(&s->errors);
  // A negative length is refused before the client is asked, with the same text in both the trace
  // and the diagnostic.
  if (bufferLength < 0) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetData: Length of the value buffer negative");
    lmoAddError(&s->errors, kLmoErrBadLength, 0, "SQLGetData: Length of the value buffer negative");
    return -1;
  }
  // A negative number reads the column again from its start.
  const auto col = static_cast<int16_t>(column);
  // SQL_C_DEFAULT (99) is resolved from the column's described type through lmoDefaultCType. If
  // the description fails, or the type has no default, 99 is passed on to the client unchanged.
  if (cType == kCDefault) {
    if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    SQLGetData. rda_cliDescribeCol called");
    int16_t type = 0;
    // The description takes the absolute column number, so that a column read again from its start
    // (a negative number) is described as the same column.
    const int16_t described = col < 0 ? static_cast<int16_t>(-col) : col;
    const int32_t d = rda_cliDescribeCol(s->rdaStmt, described, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
    if (d == 0 || d == 1) {
      if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    SQLGetData: Column <%i> is type <%i>", described, type);
      const int16_t c = lmoDefaultCType(s, type);
      if (ODBCTrace != 0)
        TR_TRACE(kSrc, htrODBC, 64, "    SQLGetData: Column <%i> defult type is <%i>", described, c);
      if (c == -1) TR_TRACE(kSrc, htrODBC, 64, "SQLGetData: Default type not found");
      else cType = c;
    }
  }
  if (ODBCTrace != 0) TR_TRACE(kSrc, htrODBC, 64, "    SQLGetData: fCType is <%i>", cType);
  // Without an indicator the client has nowhere to say NULL: it refuses a
  // NULL value (22002).
  const int32_t r = rda_cliGetCol(s->rdaStmt, col, cType, value, bufferLength, indicator);
  // Only for narrow text delivered without error and not NULL: a -3 indicator is measured with
  // strnlen within the buffer, and a terminator is written only where it fits. An indicator of 5
  // writes text[5] when bufferLength is 6, and writes nothing when it is 5.
  if (cType == kCChar && r == 0 && indicator != nullptr && *indicator != -1) {
    auto* text = static_cast<char*>(value);
    if (*indicator == -3) *indicator = text != nullptr && bufferLength > 0 ? static_cast<int64_t>(strnlen(text, bufferLength)) : 0;
    if (text != nullptr && *indicator >= 0 && *indicator + 1 <= bufferLength) text[*indicator] = '\0';
  }
  return static_cast<int16_t>(r);
}

int16_t QVSQLRowCount(LmoStmt* stmt, int64_t* rows) {
  LmoStmt* s = liveStatement(stmt, "SQLRowCount");
  return s != nullptr ? QVSQLRowCountOn(s, rows) : int16_t{-2};
}

// Uses the client handle passed in only when it is the statement's own, as QVSQLNumResultColsOn
// does; a null output pointer gets a local.
int16_t QVSQLRowCountOn(LmoStmt* s, int64_t* rows, RDA_CliHSTMT* liveClient) {
  lmoClearErrorList(&s->errors);
  int64_t local = 0;
  if (rows == nullptr) rows = &local;
  return static_cast<int16_t>(liveClient != nullptr && liveClient == s->rdaStmt ? rda_cliRowCountOn(liveClient, rows)
                                                                                : rda_cliRowCount(s->rdaStmt, rows));
}

int16_t QVSQLMoreResults(LmoStmt* stmt) {
  LmoStmt* s = liveStatement(stmt, "SQLMoreResults");
  if (s == nullptr) return -2;
  // Bumps the row serial as a fetch does, so whatever the application's boundary kept of the last
  // row is stale.
  ++s->rowSerial;
  if (lmoRefuseOnLostConnection(s)) return -1;
  const bool held = lmoCursorHoldsTransaction(s);
  const auto r = static_cast<int16_t>(rda_cliMoreResults(s->rdaStmt));
  // A commit that fails after the cursor closes turns any client result into -1.
  return lmoCommitAfterCursor(s, held, "SQLMoreResults") != 0 ? int16_t{-1} : r;
}
