// Exports of the ODBC 3.51 call set: each translates its handle type,
// attribute or descriptor field and calls the ODBC 2 body that does the
// work. A refusal of their own on a handle (an attribute the driver lacks,
// a fetch orientation) leaves its record there, as every failed call does,
// so that the application can tell why.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "common/qvunicode.h"
#include "src/odbc/exports.h"
#include "src/odbc/cores.h"
#include "src/odbc/exports3.h"
#include "src/odbc/lmofork.h"
#include "src/odbc/lmoinfo.h"
#include "src/odbc/lmoodbc3.h"
#include "src/odbc/odbcwide.h"
#include "src/odbc/odbcwidebuf.h"
#include "src/odbc/qvprnt.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/runtime/gutrace.h"

namespace {

constexpr const char* kSrc = "src/sqlodbc3";
// An environment attribute number that SQLGetEnvAttr answers with kUnicodeUtf16; SQLSetEnvAttr
// refuses it like any attribute other than the ODBC version.
constexpr SQLINTEGER kDriverUnicodeType = 1065;
constexpr SQLINTEGER kUnicodeUtf16 = 1;
// Room for a text connection option as the option core writes it.
constexpr int32_t kTextOptionBytes = 1024;
// What the narrow SQLColAttribute reads a text field through at least.
constexpr int64_t kAttributeChars = 128;
// The least a staging buffer for a column attribute holds, in characters, before one more is added
// for the terminator.
constexpr int64_t kWholeTextChars = 1024;
constexpr int32_t kErrBadValue = 57;  // S1009
constexpr int32_t kErrFetchType = 75;    // S1106
constexpr int32_t kErrCursorState = 38;  // 24000
constexpr int32_t kErrDescriptorType = 62;  // S1091

// A pointer argument as the pointer-width integer the ODBC 2 option bodies take, so integer-valued
// and pointer-valued attributes travel alike: SQL_OV_ODBC3 passed as a pointer reads back as that
// number.
SQLULEN word(SQLPOINTER value) { return static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value)); }

// The descriptor fields whose value is text.
bool textField(SQLUSMALLINT field) {
  // SQLColAttribute narrows only these fields, and SQLColAttributeW stages only these for a UTF-16
  // application; any other field answers through the number output.
  switch (field) {
    case SQL_DESC_NAME: case SQL_DESC_LABEL: case SQL_DESC_CATALOG_NAME: case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_TYPE_NAME: case SQL_DESC_TABLE_NAME:
      return true;
    default:
      return false;
  }
}

// The statement attributes whose value is a 32-bit word.
bool wordStmtAttribute(SQLINTEGER attribute) {
  // SQLGetStmtAttr reports a length only for these attribute numbers, 0 to 8 inclusive and five
  // more singly; every other attribute leaves the length output untouched.
  return (attribute >= 0 && attribute <= 8) || attribute == 10 || attribute == 11 || attribute == 12 ||
         attribute == 14 || attribute == 27;
}

// The text of a connection option into `out` (terminated); the option
// body's result.
SQLRETURN textOption(SQLHDBC dbc, SQLUSMALLINT option, char (&out)[kTextOptionBytes]) {
  // Zeroed first, so an option the core does not write reads as empty text.
  std::memset(out, 0, sizeof out);
  const SQLRETURN rc = lmoSQLGetConnectOption(dbc, option, out);
  // The last byte is set whatever the core wrote, so strlen stops inside the buffer.
  out[sizeof out - 1] = '\0';
  return rc;
}

// The bytes of a UTF-8 text that fit `size` - 1, cut at a character start.
size_t fitBytes(const char* text, size_t length, int64_t size) {
  // No room at all, or a size of 1 that holds only the terminator, copies nothing.
  if (size <= 0) return 0;
  size_t n = std::min(length, static_cast<size_t>(size - 1));
  if (n < length)
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Reads a text option and gives it in a form chosen by unit: 1 copies the narrow bytes, 4 widens
// into library wchar_t, and any other width widens and writes the application's UTF-16 through
// QvPutAppWide. Lengths in and out are bytes.
SQLRETURN getConnectText(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value, SQLINTEGER bufferLength,
                         SQLINTEGER* lengthOut, int32_t unit) {
  char text[kTextOptionBytes];
  SQLRETURN rc = textOption(dbc, option, text);
  if (!qvOk(rc)) return rc;
  bool cut = false;
  int64_t length = 0;
  if (unit == 1) {
    const size_t whole = std::strlen(text);
    // With no buffer nothing is copied and n stays 0, but the length below still counts the whole
    // text.
    const size_t n = value != nullptr ? fitBytes(text, whole, bufferLength) : 0;
    // A zero length copies nothing even with a buffer; since n is then 0, any non-empty text
    // counts as cut.
    if (value != nullptr && bufferLength > 0) {
      std::memcpy(value, text, n);
      static_cast<char*>(value)[n] = '\0';
    }
    cut = value != nullptr && n < whole;
    // The whole length whatever was copied: a 40-byte text in a 16-byte buffer copies 15 bytes and
    // a terminator, reports 40 and is cut.
    length = static_cast<int64_t>(whole);
  } else {
    wchar_t wide[kTextOptionBytes];
    const int32_t chars = QvWidenText(text, -3, wide, kTextOptionBytes);
    // Buffer bytes as whole units: 10 bytes give 2 units of 4 or 5 of 2.
    const int64_t units = bufferLength > 0 ? bufferLength / unit : 0;
    const WideOut w = unit == 4 ? QvPutWide(wide, chars, static_cast<wchar_t*>(value), units)
                                : QvPutAppWide(wide, chars, value, units);
    cut = w.truncated;
    // Back to bytes: 6 units of 2 are reported as 12.
    length = w.units * unit;
  }
  if (lengthOut != nullptr) *lengthOut = qvClamp32(length);
  // qvCutResult gets the result, the cut and the connection it concerns; its answer is the call's.
  return qvCutResult(rc, cut, dbc, nullptr);
}

// A connection attribute the driver lacks, refused on the connection like
// every call: its earlier records go, and the refusal leaves its own.
SQLRETURN refuseOnDbc(SQLHDBC dbc, const char* format, SQLINTEGER attribute) {
  char text[96];
  // A longer message is cut by snprintf to 95 characters and a terminator.
  std::snprintf(text, sizeof text, format, static_cast<int>(attribute));
  TR_TRACE(kSrc, htrODBC, 2, "%s", text);
  // Traced first, so a dead handle still leaves its trace line; it gets no record, only
  // SQL_INVALID_HANDLE.
  LmoDbc* d = lmoLiveDbc(dbc);
  if (d == nullptr) return SQL_INVALID_HANDLE;
  return QvRunOnConnection(d, [&]() -> int16_t {
    lmoClearDbcErrors(d);
    lmoAddError(&d->errors, kLmoErrNotCapable, 0, text);
    return SQL_ERROR;
  });
}

// A refusal of an environment attribute, under the driver's lock.
SQLRETURN refuseOnEnv(LmoEnv* env, int32_t index, const char* text) {
  TR_TRACE(kSrc, htrODBC, 2, "%s", text);
  // Appended without clearing: both callers clear the environment's records on entry, so a refusal
  // is the only record left.
  lmoAddError(&env->errors, index, 0, text);
  return SQL_ERROR;
}

SQLRETURN getConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                         SQLINTEGER* lengthOut, int32_t unit) {
  // qvConnOption maps the ODBC 3 attribute to its ODBC 2 option, or to kQvAttrUnsupported, which
  // is refused on the connection.
  const uint32_t option = qvConnOption(attribute);
  if (option == kQvAttrUnsupported) return refuseOnDbc(dbc, "SQLGetConnectAttr: Invalid attribute: %d", attribute);
  const auto opt = static_cast<SQLUSMALLINT>(option);
  if (qvIsTextConnectOption(opt)) return getConnectText(dbc, opt, value, bufferLength, lengthOut, unit);
  SQLULEN local = 0;
  // A local stands in for a null buffer so the core always has somewhere to write; its value is
  // then dropped.
  const SQLRETURN rc = lmoSQLGetConnectOption(dbc, opt, value != nullptr ? value : &local);
  // Four bytes is reported for every non-text option, whatever width the core wrote.
  if (qvOk(rc) && lengthOut != nullptr) *lengthOut = 4;
  return rc;
}

}  // namespace

// Dispatches by handle type: an environment ignores input, a connection takes the environment as
// input and a statement the connection. An unknown type is traced and refused with no record.
static SQLRETURN untracedAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out) {
  switch (type) {
    case SQL_HANDLE_ENV: return lmoSQLAllocEnv(out);
    case SQL_HANDLE_DBC: return lmoSQLAllocConnect(input, out);
    case SQL_HANDLE_STMT: return lmoSQLAllocStmt(input, out);
    default:
      TR_TRACE(kSrc, htrODBC, 2, "SQLAllocHandle: Invalid handle type: %hd", type);
      return SQL_ERROR;
  }
}

static SQLRETURN untracedFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: return lmoSQLFreeEnv(handle);
    case SQL_HANDLE_DBC: return lmoSQLFreeConnect(handle);
    // A statement goes through qvAppFreeStmt with SQL_DROP, the same road as
    // SQLFreeStmt(SQL_DROP).
    case SQL_HANDLE_STMT: return qvAppFreeStmt(handle, SQL_DROP);
    default:
      TR_TRACE(kSrc, htrODBC, 2, "SQLFreeHandle: Invalid handle type: %hd", type);
      return SQL_ERROR;
  }
}

// Unlike SQLFreeStmt(SQL_CLOSE), closing a cursor that is not open is a
// refusal; but not of one the server closed where the application's own
// call did not end it (a commit that became a rollback, the rollback of a
// failed statement): the application, and its driver manager, still take
// that one for open.
static SQLRETURN untracedCloseCursor(SQLHSTMT stmt) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  // The check runs under QvRunOnStatement; when it refuses, the earlier records go and the 24000
  // record is the only one.
  const SQLRETURN open = QvRunOnStatement(s, [&]() -> int16_t {
    if (s->rdaStmt != nullptr &&
        ((s->rdaStmt->state & RDA_CLI_STMT_CURSOR_OPEN) != 0 || s->rdaStmt->closedBehind != 0))
      return SQL_SUCCESS;
    lmoClearStmtErrors(s);
    TR_TRACE(kSrc, htrODBC, 2, "SQLCloseCursor: no cursor is open");
    lmoAddError(&s->errors, kErrCursorState, 0, "SQLCloseCursor: no cursor is open");
    return SQL_ERROR;
  });
  if (open != SQL_SUCCESS) return open;
  // The close itself is an ordinary SQLFreeStmt(SQL_CLOSE) through qvAppFreeStmt, after the
  // check's run has ended.
  return qvAppFreeStmt(stmt, SQL_CLOSE);
}

static SQLRETURN untracedEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  // The completion is widened unchanged for lmoSQLTransact; on an environment it reaches the
  // environment's call with no connection, on a connection only that connection.
  const auto c = static_cast<SQLUSMALLINT>(completion);
  switch (type) {
    case SQL_HANDLE_ENV: return lmoSQLTransact(handle, nullptr, c);
    case SQL_HANDLE_DBC: return lmoSQLTransact(nullptr, handle, c);
    default:
      TR_TRACE(kSrc, htrODBC, 2, "SQLEndTran: Invalid handle type: %hd", type);
      return SQL_ERROR;
  }
}

// Declared ahead: untracedFetchScroll refuses through it, and it is defined further down.
static SQLRETURN answerOnStmt(SQLHSTMT stmt, SQLRETURN result, int32_t index, const char* text);

static SQLRETURN untracedFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
  // Any orientation but next is refused on the statement with S1106, its earlier records cleared.
  if (orientation != SQL_FETCH_NEXT) {
    char text[64];
    std::snprintf(text, sizeof text, "SQLFetchScroll: Unsupported Fetch Orientation: %hd", orientation);
    TR_TRACE(kSrc, htrODBC, 2, "%s", text);
    return answerOnStmt(stmt, SQL_ERROR, kErrFetchType, text);
  }
  // Next goes through the ODBC 2 extended fetch with the offset as given and both output pointers
  // null.
  return qvAppExtendedFetch(stmt, SQL_FETCH_NEXT, offset, nullptr, nullptr);
}

// Only SQLError takes records away.
SQLRETURN qvWholeDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, wchar_t* state, SQLINTEGER* native,
                         wchar_t* whole, SQLSMALLINT* wholeLength) {
  LmoEnv* env = nullptr;
  LmoDbc* dbc = nullptr;
  LmoStmt* stmt = nullptr;
  // The handle is resolved by its type to a live object; a dead one stays null.
  switch (type) {
    case SQL_HANDLE_ENV: env = lmoLiveEnv(handle); break;
    case SQL_HANDLE_DBC: dbc = lmoLiveDbc(handle); break;
    case SQL_HANDLE_STMT: stmt = lmoLiveStmt(handle); break;
    default:
      TR_TRACE(kSrc, htrODBC, 2, "SQLGetDiagRec: Unsupported handle type: %hd", type);
      return SQL_ERROR;
  }
  // A statement's owner is its connection, checked as live in turn.
  LmoDbc* owner = dbc != nullptr ? dbc : stmt != nullptr ? lmoLiveDbc(stmt->dbc) : nullptr;
  // A dead handle of any type, or a statement whose connection is gone, is SQL_INVALID_HANDLE
  // before any lock is taken.
  if ((env == nullptr && owner == nullptr) || (stmt != nullptr && owner == nullptr)) return SQL_INVALID_HANDLE;
  int32_t n = 0;
  int16_t length = 0;
  auto read = [&]() -> int16_t {
    // Reads record number record into whole, at most kWholeMessageChars characters, so whole must
    // hold that many.
    return QVSQLGetDiagRecW(env, dbc, stmt, record, state, &n, whole, kWholeMessageChars, &length);
  };
  SQLRETURN rc;
  // Run where the handle lives: on the statement, on its connection, or for an environment under
  // the driver-wide lock.
  if (stmt != nullptr) {
    rc = QvRunOnStatement(stmt, read);
  } else if (owner != nullptr) {
    rc = QvRunOnConnection(owner, read);
  } else {
    QvDriverLock lock;
    rc = read();
  }
  // native is written even on failure, as 0 when the read set nothing.
  if (native != nullptr) *native = n;
  *wholeLength = length;
  // On success the SQLSTATE goes through QvMapSqlState with the handle's environment: for a
  // connection or statement, its connection's.
  if (qvOk(rc)) QvMapSqlState(env != nullptr ? env : owner->env, state);
  return rc;
}

// The checks of both forms before a record is read: its number counts from
// 1, and a buffer length is not negative. Either mistake of the caller is
// answered without a record of its own.
static bool badDiagArguments(SQLSMALLINT record, SQLSMALLINT bufferLength) {
  // Record 0 or any negative number is refused before any handle is looked at.
  if (record < 1) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetDiagRec: Invalid record number: %hd", record);
    return true;
  }
  if (bufferLength < 0) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetDiagRec: Invalid buffer length: %hd", bufferLength);
    return true;
  }
  return false;
}

static SQLRETURN untracedGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                                    SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength,
                                    SQLSMALLINT* textLength) {
  if (badDiagArguments(record, bufferLength)) return SQL_ERROR;
  // Five SQLSTATE characters and a terminator, zeroed so an unread state is empty.
  wchar_t state[6] = {0};
  const QvWideScratch wholeBuffer(kWholeMessageChars);
  SQLWCHAR* whole = wholeBuffer.get();
  // A failed staging allocation is SQL_ERROR with no record.
  if (whole == nullptr) return SQL_ERROR;
  SQLSMALLINT wholeLength = 0;
  SQLRETURN rc = qvWholeDiagRec(type, handle, record, state, native, whole, &wholeLength);
  // SQL_NO_DATA also copies out, so the caller's buffers are set from the staging as on success.
  if (qvOk(rc) || rc == SQL_NO_DATA) {
    // The six bytes include the terminator.
    if (sqlState != nullptr) qvPutNarrow(state, -3, sqlState, 6, nullptr);
    // qvPutNarrow's answer is the length given to the caller and tested against bufferLength by
    // qvDiagTextCut.
    const int64_t length = qvPutNarrow(whole, -3, message, bufferLength, nullptr);
    if (textLength != nullptr) *textLength = qvClamp16(length);
    // Only plain success becomes SQL_SUCCESS_WITH_INFO on a cut; SQL_NO_DATA and an existing
    // warning are kept.
    if (qvDiagTextCut(length, bufferLength) && rc == SQL_SUCCESS) rc = SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

static SQLRETURN untracedGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                                     SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT bufferLength,
                                     SQLSMALLINT* textLength) {
  // bufferLength here counts characters, as SQLGetDiagRecW defines it, and is handed to QvPutWide
  // unchanged.
  if (badDiagArguments(record, bufferLength)) return SQL_ERROR;
  wchar_t state[6] = {0};
  const QvWideScratch wholeBuffer(kWholeMessageChars);
  SQLWCHAR* whole = wholeBuffer.get();
  if (whole == nullptr) return SQL_ERROR;
  SQLSMALLINT wholeLength = 0;
  SQLRETURN rc = qvWholeDiagRec(type, handle, record, state, native, whole, &wholeLength);
  if (qvOk(rc) || rc == SQL_NO_DATA) {
    // All six wide characters, terminator included.
    if (sqlState != nullptr) std::wmemcpy(sqlState, state, 6);
    const WideOut w = QvPutWide(whole, -3, message, bufferLength);
    if (textLength != nullptr) *textLength = qvClamp16(w.units);
    if (qvDiagTextCut(w.units, bufferLength) && rc == SQL_SUCCESS) rc = SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

static SQLRETURN untracedSetEnvAttr(SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  // The driver-wide lock covers the whole call, the lookup included.
  QvDriverLock lock;
  LmoEnv* env = lmoLiveEnv(henv);
  if (env == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLSetEnvAttr: Invalid henv handle");
    return SQL_INVALID_HANDLE;
  }
  // Every call starts from an empty record list, so a refusal leaves only its own.
  lmoClearErrorList(&env->errors);
  char text[96];
  if (attribute != SQL_ATTR_ODBC_VERSION) {
    std::snprintf(text, sizeof text, "SQLSetEnvAttr(Attribute=%d): Driver not capable", static_cast<int>(attribute));
    return refuseOnEnv(env, kLmoErrNotCapable, text);
  }
  // The version arrives as an integer in the pointer argument; the length argument is not read.
  const SQLULEN version = word(value);
  if (version != SQL_OV_ODBC2 && version != SQL_OV_ODBC3)
    return refuseOnEnv(env, kErrBadValue, "SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION): Invalid Argument value");
  // Stored as given; SQLGetEnvAttr reads it back from here.
  env->odbcVersion = static_cast<int32_t>(version);
  return SQL_SUCCESS;
}

static SQLRETURN untracedGetEnvAttr(SQLHENV henv, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                           SQLINTEGER* lengthOut) {
  QvDriverLock lock;
  LmoEnv* env = lmoLiveEnv(henv);
  if (env == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetEnvAttr: Invalid henv handle");
    return SQL_INVALID_HANDLE;
  }
  lmoClearErrorList(&env->errors);
  int32_t answer = 0;
  if (attribute == SQL_ATTR_ODBC_VERSION) {
    answer = env->odbcVersion;
  } else if (attribute == kDriverUnicodeType) {
    answer = kUnicodeUtf16;
    TR_TRACE(kSrc, htrODBC, 16, "SQLGetEnvAttr: Returning SDL_DD_CP_UTF16 ");
  } else {
    char text[96];
    std::snprintf(text, sizeof text, "SQLGetEnvAttr(Attribute=%d): Driver not capable", static_cast<int>(attribute));
    return refuseOnEnv(env, kLmoErrNotCapable, text);
  }
  // Checked after the attribute, so an unknown attribute with no buffer is refused as not capable
  // rather than as a bad buffer.
  if (value == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLGetEnvAttr: Invalid value buffer: 0x%p", value);
    return refuseOnEnv(env, kErrBadValue, "SQLGetEnvAttr: Invalid value buffer");
  }
  // Four bytes, whatever bufferLength says, with 4 reported as the length.
  std::memcpy(value, &answer, sizeof answer);
  if (lengthOut != nullptr) *lengthOut = 4;
  return SQL_SUCCESS;
}

static SQLRETURN untracedSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  const uint32_t option = qvConnOption(attribute);
  if (option == kQvAttrUnsupported) return refuseOnDbc(dbc, "SQLSetConnectAttr: Invalid attribute: %d", attribute);
  const auto opt = static_cast<SQLUSMALLINT>(option);
  // A counted text need not be terminated: the option body reads a
  // terminated copy.
  if (qvIsTextConnectOption(opt) && value != nullptr && length >= 0) {
    const auto* text = static_cast<const char*>(value);
    // The copy ends at the length or the first NUL, whichever comes first: "abcdef" with length 3
    // gives "abc"; it lives until the core returns.
    const std::string copy(text, strnlen(text, static_cast<size_t>(length)));
    return lmoSQLSetConnectOption(dbc, opt, word(const_cast<char*>(copy.c_str())));
  }
  // Integer attributes pass their value as the pointer-width word.
  return lmoSQLSetConnectOption(dbc, opt, word(value));
}

static SQLRETURN untracedGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                               SQLINTEGER* lengthOut) {
  return getConnectAttr(dbc, attribute, value, bufferLength, lengthOut, 1);
}

static SQLRETURN untracedSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  const uint32_t option = qvConnOption(attribute);
  // Numeric options, unsupported attributes and null values take the narrow path, which refuses or
  // passes the integer through.
  if (option == kQvAttrUnsupported || !qvIsTextConnectOption(static_cast<SQLUSMALLINT>(option)) ||
      value == nullptr)
    return untracedSetConnectAttr(dbc, attribute, value, length);
  // Bytes to characters of the library's wide form: 12 bytes give 3 of 4 bytes each; a negative
  // length becomes SQL_NTS.
  const int64_t chars = length >= 0 ? length / static_cast<int64_t>(sizeof(SQLWCHAR)) : -3;
  // QvWcsToMbs gives a heap copy, freed with std::free once the core has returned.
  char* narrow = QvWcsToMbs(static_cast<const wchar_t*>(value), chars);
  if (narrow == nullptr) {
    TR_TRACE(kSrc, htrODBC, 2, "SQLSetConnectAttrW: Can't allocate memory for the option text");
    return SQL_ERROR;
  }
  const SQLRETURN rc = lmoSQLSetConnectOption(dbc, static_cast<SQLUSMALLINT>(option), word(narrow));
  std::free(narrow);
  return rc;
}

static SQLRETURN untracedGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                SQLINTEGER* lengthOut) {
  // The unit is sizeof(SQLWCHAR): at 4 bytes getConnectText writes through QvPutWide, otherwise
  // through QvPutAppWide.
  return getConnectAttr(dbc, attribute, value, bufferLength, lengthOut, sizeof(SQLWCHAR));
}

// Attributes the driver has no use for, at the value every statement has:
// setting that value changes nothing (column-wise parameters, no
// bookmarks, no scrolling, no status arrays).
static bool standingValue(SQLINTEGER attribute, SQLPOINTER value) {
  switch (attribute) {
    case SQL_ATTR_CURSOR_SCROLLABLE:   // SQL_NONSCROLLABLE
    case SQL_ATTR_CURSOR_SENSITIVITY:  // SQL_UNSPECIFIED
    case SQL_ATTR_ENABLE_AUTO_IPD:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_PARAM_BIND_TYPE:     // SQL_PARAM_BIND_BY_COLUMN
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
    case SQL_ATTR_PARAM_OPERATION_PTR:
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
    case SQL_ATTR_ROW_OPERATION_PTR:
    case SQL_ATTR_ROW_STATUS_PTR:
      // The test is on the raw pointer, so an integer attribute passes only with the value 0.
      return value == nullptr;
    default:
      return false;
  }
}

// The answer of an attribute call that the option cores do not see, on the
// statement's connection like every call: the statement's earlier records
// go, and a refusal (`result` -1) leaves one of its own.
static SQLRETURN answerOnStmt(SQLHSTMT stmt, SQLRETURN result, int32_t index, const char* text) {
  LmoStmt* s = lmoLiveStmt(stmt);
  // A dead statement gets SQL_INVALID_HANDLE and no record.
  if (s == nullptr) return SQL_INVALID_HANDLE;
  return QvRunOnStatement(s, [&]() -> int16_t {
    lmoClearStmtErrors(s);
    // Only SQL_ERROR adds a record; a success just clears, as after any other successful call.
    if (result == SQL_ERROR) lmoAddError(&s->errors, index, 0, text);
    return result;
  });
}

// SQL_ATTR_PARAMS_PROCESSED_PTR: the variable each execution writes its
// count of parameter sets into (or none), kept on the statement; read back
// as the pointer.
static SQLRETURN paramsProcessed(SQLHSTMT stmt, SQLPOINTER value, bool set) {
  LmoStmt* s = lmoLiveStmt(stmt);
  if (s == nullptr) return SQL_INVALID_HANDLE;
  return QvRunOnStatement(s, [&]() -> int16_t {
    lmoClearStmtErrors(s);
    if (set) {
      // Kept as given, null included; the getter hands back exactly this pointer.
      s->paramsProcessed = static_cast<uint64_t*>(value);
    } else if (value == nullptr) {
      // Reading with no buffer is S1009 on the statement.
      lmoAddError(&s->errors, kErrBadValue, 0, "SQLGetStmtAttr: Invalid value buffer");
      return SQL_ERROR;
    } else {
      *static_cast<SQLULEN**>(value) = s->paramsProcessed;
    }
    return SQL_SUCCESS;
  });
}

static SQLRETURN untracedSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  // Handled here before any mapping, on the statement itself.
  if (attribute == SQL_ATTR_PARAMS_PROCESSED_PTR) return paramsProcessed(stmt, value, true);
  const uint32_t option = qvStmtOption(attribute);
  // A mapped attribute becomes its ODBC 2 option, its value passed as a word with the entry
  // point's name.
  if (option != kQvAttrUnsupported && option != kQvAttrDescriptor && option != kQvAttrIgnored)
    return lmoSQLSetStmtOption(stmt, static_cast<SQLUSMALLINT>(option), word(value), "SQLSetStmtAttr");
  // Ignored attributes succeed at any value; an attribute on standingValue's list succeeds at
  // null; anything else here, descriptor attributes included, is refused as not capable. The
  // length argument is not read.
  if (option == kQvAttrIgnored || standingValue(attribute, value)) return answerOnStmt(stmt, SQL_SUCCESS, 0, nullptr);
  char text[96];
  std::snprintf(text, sizeof text, "SQLSetStmtAttr(%d). Driver does not support the attribute",
                static_cast<int>(attribute));
  TR_TRACE(kSrc, htrODBC, 2, "%s", text);
  return answerOnStmt(stmt, SQL_ERROR, kLmoErrNotCapable, text);
}

static SQLRETURN untracedGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER,
                            SQLINTEGER* lengthOut) {
  if (attribute == SQL_ATTR_PARAMS_PROCESSED_PTR) {
    const SQLRETURN rc = paramsProcessed(stmt, value, false);
    if (rc == SQL_SUCCESS && lengthOut != nullptr) *lengthOut = sizeof(SQLULEN*);
    return rc;
  }
  const uint32_t option = qvStmtOption(attribute);
  char text[96];
  // Descriptor attributes answer a handle: the statement's records are cleared first, then one of
  // four descriptors is chosen by the attribute, anything other than the three named going to
  // lDummyIPD.
  if (option == kQvAttrDescriptor) {
    if (value == nullptr) {
      TR_TRACE(kSrc, htrODBC, 2, "SQLGetStmtAttr: Invalid value buffer: 0x%p", value);
      return answerOnStmt(stmt, SQL_ERROR, kErrBadValue, "SQLGetStmtAttr: Invalid value buffer");
    }
    // Run on the statement for its live check and the clearing; a dead statement returns before
    // value is written.
    const SQLRETURN rc = answerOnStmt(stmt, SQL_SUCCESS, 0, nullptr);
    if (rc != SQL_SUCCESS) return rc;
    QvDummyDesc* desc = attribute == SQL_ATTR_APP_ROW_DESC     ? &lDummyARD
                        : attribute == SQL_ATTR_APP_PARAM_DESC ? &lDummyAPD
                        : attribute == SQL_ATTR_IMP_ROW_DESC   ? &lDummyIRD
                                                               : &lDummyIPD;
    *static_cast<SQLHANDLE*>(value) = desc;
    if (lengthOut != nullptr) *lengthOut = 4;
    return SQL_SUCCESS;
  }
  // Unlike setting, reading an ignored attribute is refused as not capable.
  if (option == kQvAttrUnsupported || option == kQvAttrIgnored) {
    std::snprintf(text, sizeof text, "SQLGetStmtAttr: Invalid attribute: %d", static_cast<int>(attribute));
    TR_TRACE(kSrc, htrODBC, 2, "%s", text);
    return answerOnStmt(stmt, SQL_ERROR, kLmoErrNotCapable, text);
  }
  // Every value the options give is an SQLULEN here, whatever width the
  // ODBC 2 option writes.
  SQLULEN local = 0;
  const SQLRETURN rc = lmoSQLGetStmtOption(stmt, static_cast<SQLUSMALLINT>(option), &local);
  if (!qvOk(rc)) return rc;
  // A whole SQLULEN is copied, so value must hold one.
  if (value != nullptr) std::memcpy(value, &local, sizeof local);
  // The length is set only for attributes wordStmtAttribute lists, and then as sizeof(SQLULEN).
  if (lengthOut != nullptr && wordStmtAttribute(attribute)) *lengthOut = sizeof local;
  return rc;
}

namespace {

// The column attribute of a field; a field the driver lacks is refused on
// the statement (S1091).
SQLRETURN mapField(SQLHSTMT stmt, SQLUSMALLINT field, SQLUSMALLINT* attribute) {
  // qvColAttributeOfField maps the ODBC 3 field to an ODBC 2 column attribute.
  const uint16_t a = qvColAttributeOfField(field);
  if (a == kQvFieldUnsupported) {
    char text[64];
    std::snprintf(text, sizeof text, "SQLColAttribute: Invalid field identifier: %u", static_cast<unsigned>(field));
    TR_TRACE(kSrc, htrODBC, 2, "%s", text);
    return answerOnStmt(stmt, SQL_ERROR, kErrDescriptorType, text);
  }
  *attribute = a;
  return SQL_SUCCESS;
}

}  // namespace

static SQLRETURN untracedColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  SQLUSMALLINT attribute = 0;
  if (const SQLRETURN refused = mapField(stmt, field, &attribute); refused != SQL_SUCCESS) return refused;
  // With the field mapped, the caller's buffer and length go to the ODBC 2 wide body unchanged.
  return lmoSQLColAttributesW(stmt, column, attribute, text, bufferLength, textLength, number);
}

// Read through a wide buffer that holds what the caller's buffer can take
// (and at least 128 characters), so that a text is cut only where the
// caller's buffer ends, and the cut is told.
static SQLRETURN untracedColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                             SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  SQLUSMALLINT attribute = 0;
  if (const SQLRETURN refused = mapField(stmt, field, &attribute); refused != SQL_SUCCESS) return refused;
  // Staging characters: the largest of bufferLength, 128 and 1024, plus one, capped so the byte
  // length still fits SQLSMALLINT. bufferLength 50 gives 1025; 20000 gives 20001, cut to 16383
  // with a 2-byte or 8191 with a 4-byte SQLWCHAR.
  const int64_t chars = std::min<int64_t>(std::max<int64_t>({int64_t{bufferLength}, kAttributeChars, kWholeTextChars}) + 1,
                                          INT16_MAX / static_cast<int64_t>(sizeof(SQLWCHAR)));
  const QvWideScratch wideBuffer(chars);
  SQLWCHAR* wide = wideBuffer.get();
  if (wide == nullptr) return SQL_ERROR;
  SQLSMALLINT wideLength = 0;
  SQLRETURN rc = lmoSQLColAttributesW(stmt, column, attribute, wide, static_cast<SQLSMALLINT>(chars * sizeof(SQLWCHAR)),
                                      &wideLength, number);
  if (qvOk(rc)) {
    // Text fields are narrowed into the caller's buffer, qvPutNarrow giving the whole length and
    // whether it cut, and the cut goes to qvCutResult with the statement; other fields keep the
    // wide call's length.
    if (textField(field)) {
      bool cut = false;
      const int64_t whole = qvPutNarrow(wide, -3, static_cast<SQLCHAR*>(text), bufferLength, &cut);
      if (textLength != nullptr) *textLength = qvClamp16(whole);
      rc = qvCutResult(rc, cut, nullptr, stmt);
    } else if (textLength != nullptr) {
      *textLength = wideLength;
    }
  }
  return rc;
}

// The bodies above between the records of their printers. The JNI natives
// and the narrow forms come in here, as do the exports.

SQLRETURN lmoSQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out) {
  // Each lmoSQL* below wraps its untraced body in qvTraced with the matching printer and the same
  // arguments, returning the body's result.
  return qvTraced(QVPrntSQLAllocHandle, [&] { return untracedAllocHandle(type, input, out); }, type, input, out);
}
SQLRETURN lmoSQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  return qvTraced(QVPrntSQLFreeHandle, [&] { return untracedFreeHandle(type, handle); }, type, handle);
}
SQLRETURN lmoSQLCloseCursor(SQLHSTMT stmt) {
  return qvTraced(QVPrntSQLCloseCursor, [&] { return untracedCloseCursor(stmt); }, stmt);
}
SQLRETURN lmoSQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  return qvTraced(QVPrntSQLEndTran, [&] { return untracedEndTran(type, handle, completion); }, type, handle,
                  completion);
}
SQLRETURN lmoSQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
  return qvTraced(QVPrntSQLFetchScroll, [&] { return untracedFetchScroll(stmt, orientation, offset); }, stmt,
                  orientation, offset);
}
SQLRETURN lmoSQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                           SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
  return qvTraced(QVPrntSQLGetDiagRec, [&] {
    return untracedGetDiagRec(type, handle, record, sqlState, native, message, bufferLength, textLength);
  }, type, handle, record, sqlState, native, message, bufferLength, textLength);
}
SQLRETURN lmoSQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                            SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
  return qvTraced(QVPrntSQLGetDiagRecW, [&] {
    return untracedGetDiagRecW(type, handle, record, sqlState, native, message, bufferLength, textLength);
  }, type, handle, record, sqlState, native, message, bufferLength, textLength);
}
SQLRETURN lmoSQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return qvTraced(QVPrntSQLSetEnvAttr, [&] { return untracedSetEnvAttr(env, attribute, value, length); }, env,
                  attribute, value, length);
}
SQLRETURN lmoSQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                           SQLINTEGER* lengthOut) {
  return qvTraced(QVPrntSQLGetEnvAttr, [&] {
    return untracedGetEnvAttr(env, attribute, value, bufferLength, lengthOut);
  }, env, attribute, value, bufferLength, lengthOut);
}
SQLRETURN lmoSQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return qvTraced(QVPrntSQLSetConnectAttr, [&] { return untracedSetConnectAttr(dbc, attribute, value, length); },
                  dbc, attribute, value, length);
}
SQLRETURN lmoSQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                               SQLINTEGER* lengthOut) {
  return qvTraced(QVPrntSQLGetConnectAttr, [&] {
    return untracedGetConnectAttr(dbc, attribute, value, bufferLength, lengthOut);
  }, dbc, attribute, value, bufferLength, lengthOut);
}
SQLRETURN lmoSQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return qvTraced(QVPrntSQLSetConnectAttrW, [&] { return untracedSetConnectAttrW(dbc, attribute, value, length); },
                  dbc, attribute, value, length);
}
SQLRETURN lmoSQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                SQLINTEGER* lengthOut) {
  return qvTraced(QVPrntSQLGetConnectAttrW, [&] {
    return untracedGetConnectAttrW(dbc, attribute, value, bufferLength, lengthOut);
  }, dbc, attribute, value, bufferLength, lengthOut);
}
SQLRETURN lmoSQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return qvTraced(QVPrntSQLSetStmtAttr, [&] { return untracedSetStmtAttr(stmt, attribute, value, length); }, stmt,
                  attribute, value, length);
}
SQLRETURN lmoSQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                            SQLINTEGER* lengthOut) {
  return qvTraced(QVPrntSQLGetStmtAttr, [&] {
    return untracedGetStmtAttr(stmt, attribute, value, bufferLength, lengthOut);
  }, stmt, attribute, value, bufferLength, lengthOut);
}
SQLRETURN lmoSQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                             SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  return qvTraced(QVPrntSQLColAttribute, [&] {
    return untracedColAttribute(stmt, column, field, text, bufferLength, textLength, number);
  }, stmt, column, field, text, bufferLength, textLength, number);
}
SQLRETURN lmoSQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  return qvTraced(QVPrntSQLColAttributeW, [&] {
    return untracedColAttributeW(stmt, column, field, text, bufferLength, textLength, number);
  }, stmt, column, field, text, bufferLength, textLength, number);
}

namespace {

// SQLGetDiagRecW for an application of UTF-16 text: the record is read and
// traced in the library's wide form, then given in the application's.
SQLRETURN appDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                      SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT bufferLength, SQLSMALLINT* textLength) {
  SQLWCHAR state[6] = {0};
  const QvWideScratch wholeBuffer(kWholeMessageChars);
  SQLWCHAR* whole = wholeBuffer.get();
  if (whole == nullptr) return SQLRETURN{SQL_ERROR};
  SQLSMALLINT wholeLength = 0;
  // Read through the traced wide call into staging of kWholeMessageChars characters, whatever the
  // caller's buffer.
  SQLRETURN rc = lmoSQLGetDiagRecW(type, handle, record, state, native, whole, kWholeMessageChars, &wholeLength);
  if (qvOk(rc) || rc == SQL_NO_DATA) {
    // Exactly five state characters, into six units with room for the terminator.
    if (sqlState != nullptr) QvPutAppWide(state, 5, sqlState, 6);
    // bufferLength counts UTF-16 units here and is passed unchanged.
    const WideOut w = QvPutAppWide(whole, -3, message, bufferLength);
    if (textLength != nullptr) *textLength = qvClamp16(w.units);
    if (qvDiagTextCut(w.units, bufferLength) && rc == SQL_SUCCESS) rc = SQL_SUCCESS_WITH_INFO;
  }
  return rc;
}

// SQLColAttributeW's text fields for an application of UTF-16 text: read and
// traced in the library's wide form, then given in the application's.
SQLRETURN appColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                           SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  // Bytes to UTF-16 units: 11 bytes give 5.
  const int64_t units = bufferLength > 0 ? bufferLength / 2 : 0;
  // At least 1025 staging characters, more for a larger buffer, capped so the byte length passed
  // below fits SQLSMALLINT.
  const int64_t chars =
      std::min<int64_t>(std::max<int64_t>(units, kWholeTextChars) + 1, INT16_MAX / static_cast<int64_t>(sizeof(SQLWCHAR)));
  const QvWideScratch wholeBuffer(chars);
  SQLWCHAR* whole = wholeBuffer.get();
  if (whole == nullptr) return SQLRETURN{SQL_ERROR};
  SQLSMALLINT wholeBytes = 0;
  SQLRETURN rc = lmoSQLColAttributeW(stmt, column, field, whole, qvClamp16(chars * static_cast<int64_t>(sizeof(SQLWCHAR))),
                                     &wholeBytes, number);
  if (qvOk(rc)) {
    const WideOut w = QvPutAppWide(whole, -3, text, units);
    // The length goes back as bytes: 5 units give 10.
    if (textLength != nullptr) *textLength = qvClamp16(w.units * 2);
    rc = qvCutResult(rc, w.truncated, nullptr, stmt);
  }
  return rc;
}

}  // namespace

// ---------------------------------------------------------------------------

QV_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out) {
  // Only environment and connection handles set LmoForkAwaitedCall's flag; the ODBC 2 SQLAllocEnv
  // and SQLAllocConnect exports construct it with no argument.
  const LmoForkAwaitedCall awaited(type == SQL_HANDLE_ENV || type == SQL_HANDLE_DBC);
  // An environment is the start-up's to make: it runs before the driver is
  // attached.
  if (type == SQL_HANDLE_ENV) {
    const QvCallTraceScope traceScope;
    // As in SQLAllocEnv: a trace scope of its own, and any exception turned into SQL_ERROR, with
    // no handle to refuse on.
    try {
      return lmoSQLAllocHandle(type, input, out);
    } catch (...) {
      return SQL_ERROR;
    }
  }
  // A refusal is the input handle's.
  return qvExportOn(type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV, input,
                    [&] { return lmoSQLAllocHandle(type, input, out); });
}
QV_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  const LmoForkAwaitedCall awaited(type == SQL_HANDLE_ENV || type == SQL_HANDLE_DBC);
  return qvExportOn(type, handle, [&] { return lmoSQLFreeHandle(type, handle); });
}
QV_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLCloseCursor(stmt); });
}
QV_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  return qvExportOn(type, handle, [&] { return lmoSQLEndTran(type, handle, completion); });
}
QV_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLFetchScroll(stmt, orientation, offset); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* sqlState,
                                          SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT bufferLength,
                                          SQLSMALLINT* textLength) {
  return qvExport(
      [&] { return lmoSQLGetDiagRec(type, handle, record, sqlState, native, message, bufferLength, textLength); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* sqlState,
                                           SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT bufferLength,
                                           SQLSMALLINT* textLength) {
  return qvExport([&] {
    // A UTF-16 application gets the record staged and converted; otherwise the library's wide form
    // is written directly.
    if (QvWideIsUtf16()) return appDiagRecW(type, handle, record, sqlState, native, message, bufferLength, textLength);
    return lmoSQLGetDiagRecW(type, handle, record, sqlState, native, message, bufferLength, textLength);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  const LmoForkAwaitedCall awaited;
  return qvExportOn(SQL_HANDLE_ENV, env, [&] { return lmoSQLSetEnvAttr(env, attribute, value, length); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                          SQLINTEGER bufferLength, SQLINTEGER* lengthOut) {
  const LmoForkAwaitedCall awaited;
  return qvExportOn(SQL_HANDLE_ENV, env,
                    [&] { return lmoSQLGetEnvAttr(env, attribute, value, bufferLength, lengthOut); });
}
QV_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER length) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] { return lmoSQLSetConnectAttr(dbc, attribute, value, length); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                              SQLINTEGER bufferLength, SQLINTEGER* lengthOut) {
  return qvExportOn(SQL_HANDLE_DBC, dbc,
                    [&] { return lmoSQLGetConnectAttr(dbc, attribute, value, bufferLength, lengthOut); });
}
// The text attributes' lengths are bytes of the application's wide form.
QV_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER length) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    const uint32_t option = qvConnOption(attribute);
    if (!QvWideIsUtf16() || value == nullptr || option == kQvAttrUnsupported ||
        !qvIsTextConnectOption(static_cast<SQLUSMALLINT>(option)))
      return lmoSQLSetConnectAttrW(dbc, attribute, value, length);
    // Bytes to UTF-16 units: 12 bytes give 6; a negative length becomes SQL_NTS and the text is
    // read to its terminator.
    WideIn text(value, length >= 0 ? length / 2 : -3);
    // A failed conversion is SQL_ERROR and the core is not reached.
    if (text.failed()) return SQLRETURN{SQL_ERROR};
    // A terminated text has no length of its own, so it is counted with wcslen.
    const int64_t chars = text.length() >= 0 ? text.length() : static_cast<int64_t>(std::wcslen(text.text()));
    // Passed on in bytes of the library's form: 6 characters give 24 with a 4-byte SQLWCHAR.
    return lmoSQLSetConnectAttrW(dbc, attribute, text.text(), qvClamp32(chars * static_cast<int64_t>(sizeof(SQLWCHAR))));
  });
}
QV_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER bufferLength, SQLINTEGER* lengthOut) {
  return qvExportOn(SQL_HANDLE_DBC, dbc, [&] {
    return qvTraced(QVPrntSQLGetConnectAttrW, [&] {
      // Calls getConnectAttr itself under the wide printer, choosing the unit by the application's
      // form: 2 for UTF-16, else 4.
      return getConnectAttr(dbc, attribute, value, bufferLength, lengthOut, QvWideIsUtf16() ? 2 : 4);
    }, dbc, attribute, value, bufferLength, lengthOut);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] { return lmoSQLSetStmtAttr(stmt, attribute, value, length); });
}
QV_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER length) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // The same body as SQLSetStmtAttr; only the printer differs, no text being converted here.
    return qvTraced(QVPrntSQLSetStmtAttrW, [&] { return untracedSetStmtAttr(stmt, attribute, value, length); }, stmt,
                    attribute, value, length);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                           SQLINTEGER bufferLength, SQLINTEGER* lengthOut) {
  return qvExportOn(SQL_HANDLE_STMT, stmt,
                    [&] { return lmoSQLGetStmtAttr(stmt, attribute, value, bufferLength, lengthOut); });
}
QV_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                            SQLINTEGER bufferLength, SQLINTEGER* lengthOut) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    return qvTraced(QVPrntSQLGetStmtAttrW, [&] {
      return untracedGetStmtAttr(stmt, attribute, value, bufferLength, lengthOut);
    }, stmt, attribute, value, bufferLength, lengthOut);
  });
}
QV_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                            SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  return qvExportOn(SQL_HANDLE_STMT, stmt,
                    [&] { return lmoSQLColAttribute(stmt, column, field, text, bufferLength, textLength, number); });
}
// Byte counts of the application's wide form.
QV_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                             SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength,
                                             SQLLEN* number) {
  return qvExportOn(SQL_HANDLE_STMT, stmt, [&] {
    // Only a UTF-16 application's text field with a buffer is staged; numeric fields and a null
    // buffer go straight to the library path.
    if (QvWideIsUtf16() && text != nullptr && textField(field))
      return appColAttributeW(stmt, column, field, text, bufferLength, textLength, number);
    return lmoSQLColAttributeW(stmt, column, field, text, bufferLength, textLength, number);
  });
}
