/*
 * Writes trace lines for ODBC API calls. Each QVPrnt function is called twice per traced call:
 * phase 1 before the body, with the arguments, and phase 2 after it, with the return code and then
 * either the outputs or the diagnostics. Any other phase value writes nothing. The helpers in the
 * anonymous namespaces share one entry-line and exit-line format, the text and length writers, and
 * the rule that output buffers are read only after a call that succeeded. Every line goes through
 * PRNT under the source kSrc; only the separator uses a different level.
 */
#include "src/odbc/qvprnt.h"

#include <initializer_list>
#include <utility>

#include "common/qvthread.h"
#include "src/odbc/lmoerr.h"
#include "src/odbc/qvnames.h"
#include "src/odbc/qvprntval.h"
#include "src/runtime/gutrace.h"

namespace {

// The source name that every trace line of this file is filed under.
constexpr const char* kSrc = "src/qvprnt";

// Each argument and header line goes out at level 32 of the htrODBC category; separator() alone
// writes at 16.
#define PRNT(...) TR_TRACE(kSrc, htrODBC, 32, __VA_ARGS__)

// The thread id is cast to unsigned long so that it matches the %lX in each header.
unsigned long tid() { return static_cast<unsigned long>(QvGetThreadId()); }

// Success and success with information, tested as the unsigned 16-bit code.
bool succeeded(SQLRETURN rc) { return static_cast<uint16_t>(rc) < 2; }

// Whether the entry header ends with one blank after "called:" (Blank) or ends right at the colon
// (Plain).
enum class Head { Plain, Blank };

// Writes the entry header, for example "[TID = 1A]:SQLPrepare called:" for a Plain head; the
// argument lines that follow are indented under it.
void enter(const char* fn, Head head = Head::Plain) {
  PRNT("[TID = %lX]:%s called:%s", tid(), fn, head == Head::Blank ? " " : "");
}

// The exit header carries the return code by name through MapRetCodeToStr, so each phase 2 starts
// with the result before any output value.
void leave(const char* fn, SQLRETURN rc) { PRNT("[TID = %lX]:%s: returns %s", tid(), fn, MapRetCodeToStr(rc)); }

// Written at level 16 just before the entry lines of SQLAllocEnv, SQLAllocHandle and
// SQLFreeHandle.
void separator() {
  TR_TRACE(kSrc, htrODBC, 16, "**********************************************************************");
}

// Shows an argument's address rather than its contents; entry lines use it for output pointers,
// which hold nothing yet when the body has not run.
void handle(const char* name, const void* p) { QVPrntHandle(name, p); }

// A handle stored through an output pointer, under "*" and its name.
void newHandle(const char* label, const void* const* p) {
  // A null output pointer gets its own <NULL> line and is never dereferenced. Otherwise the handle
  // stored there is shown even after a failed call, so it is whatever the body left in it.
  if (p == nullptr)
    PRNT("   %s=<NULL>", label);
  else
    QVPrntHandle(label, *p);
}

// An input text's length of SQL_NO_TOTAL says nothing of where the text
// ends: it is shown as a negative length, and nothing of the text is read.
int64_t inputLength(int64_t length) { return length == SQL_NO_TOTAL ? -5 : length; }

// The text writer gets the length through inputLength, but the length line shows the value exactly
// as passed, so SQL_NO_TOTAL still appears there unchanged.
void text(const char* name, const SQLCHAR* s, int64_t length, const char* lengthName) {
  QVGetStrValue(name, reinterpret_cast<const char*>(s), nullptr, inputLength(length), kQvLenValue);
  QVGetpcbValue(lengthName, nullptr, length, kQvLenValue);
}

// Wide twin of text(): the same length handling, with the text read as SQLWCHAR units.
void wtext(const char* name, const SQLWCHAR* s, int64_t length, const char* lengthName) {
  QVGetWStrValue(name, s, nullptr, inputLength(length), kQvLenValue);
  QVGetpcbValue(lengthName, nullptr, length, kQvLenValue);
}

// An output text with its length read as 16-bit; `capacity` in units.
void out16(const char* name, const void* s, const SQLSMALLINT* length, const char* lengthName, int64_t capacity) {
  // A negative capacity is clamped to 0, so the writer reads nothing of the buffer. The length is
  // taken through the 16-bit pointer, and a null pointer is left to the writer.
  QVGetStrValue(name, static_cast<const char*>(s), length, 0, kQvLenPtr16, capacity < 0 ? 0 : capacity);
  QVGetpcbValue(lengthName, length, 0, kQvLenPtr16);
}

// Wide twin of out16(): the buffer is read as SQLWCHAR with the same zero clamp on the capacity,
// and the length is still read as 16-bit.
void wout16(const char* name, const void* s, const SQLSMALLINT* length, const char* lengthName, int64_t capacity) {
  QVGetWStrValue(name, static_cast<const SQLWCHAR*>(s), length, 0, kQvLenPtr16, capacity < 0 ? 0 : capacity);
  QVGetpcbValue(lengthName, length, 0, kQvLenPtr16);
}

// A code written by its name from a short list; other values write no line.
void choice(const char* label, int64_t value, std::initializer_list<std::pair<int64_t, const char*>> names) {
  // A linear scan of the given pairs. A value that is not in the list writes nothing, so an
  // unknown code leaves no line at all for that argument.
  for (const auto& [code, name] : names)
    if (code == value) PRNT("   %s=%s", label, name);
}

// A null pointer is named outright. Otherwise only 0, 1 and 2 get a line, through choice(); any
// other stored value is silent.
void nullability(const SQLSMALLINT* nullable) {
  if (nullable == nullptr) {
    PRNT("   pfNullable=<NULL>");
    return;
  }
  // The names follow the ODBC nullability codes in order, for example 1 is written as
  // SQL_NULLABLE.
  choice("pfNullable", *nullable, {{0, "SQL_NO_NULLS"}, {1, "SQL_NULLABLE"}, {2, "SQL_NULLABLE_UNKNOWN"}});
}

// Dereferences only a non-null pointer and widens the 16-bit value to int for %d.
void small(const char* name, const SQLSMALLINT* p) {
  if (p == nullptr)
    PRNT("   %s=<NULL>", name);
  else
    PRNT("   %s=%d", name, static_cast<int>(*p));
}

// An SQLLEN output shown through %ld after a cast to long; a null pointer gets a <NULL> line.
void wide(const char* name, const SQLLEN* p) {
  if (p == nullptr)
    PRNT("   %s=<NULL>", name);
  else
    PRNT("   %s=%ld", name, static_cast<long>(*p));
}

// QVGetSQLType writes the whole type line, so only the null case is formatted here.
void sqlTypeAt(const SQLSMALLINT* type) {
  if (type == nullptr)
    PRNT("   pfSqlType=<NULL>");
  else
    QVGetSQLType(*type);
}

// Descriptor types of SQLColAttributes.
constexpr const char* kDescTypes[] = {
    "SQL_COLUMN_COUNT",         "SQL_COLUMN_NAME",         "SQL_COLUMN_TYPE",         "SQL_COLUMN_LENGTH",
    "SQL_COLUMN_PRECISION",     "SQL_COLUMN_SCALE",        "SQL_COLUMN_DISPLAY_SIZE", "SQL_COLUMN_NULLABLE",
    "SQL_COLUMN_UNSIGNED",      "SQL_COLUMN_MONEY",        "SQL_COLUMN_UPDATABLE",    "SQL_COLUMN_AUTO_INCREMENT",
    "SQL_COLUMN_CASE_SENSITIVE", "SQL_COLUMN_SEARCHABLE",  "SQL_COLUMN_TYPE_NAME",    "SQL_COLUMN_TABLE_NAME",
    "SQL_COLUMN_OWNER_NAME",    "SQL_COLUMN_QUALIFIER_NAME", "SQL_COLUMN_LABEL",
};

// The code indexes kDescTypes directly. For example, 3 gives SQL_COLUMN_LENGTH. The table holds 19
// names, so 19 and above are written as a plain number.
void descType(SQLUSMALLINT type) {
  if (type < sizeof kDescTypes / sizeof kDescTypes[0])
    PRNT("   fDescType=%s", kDescTypes[type]);
  else
    PRNT("   fDescType=%d", static_cast<int>(type));
}

// The codes whose kDescTypes entries are names or the label (1 and 14 to 18). At exit their output
// is read as text; every other code is shown through pfDesc as a number.
bool textDescType(SQLUSMALLINT type) { return type == 1 || (type >= 14 && type <= 18); }
// The SQLColAttributeW fields whose output is read as wide text; every other field is read as
// narrow bytes.
bool textField(SQLUSMALLINT field) { return (field >= 14 && field <= 18) || field == 1011; }

// Its null line has blanks around '=', unlike the value line and the other <NULL> lines.
void pfDesc(const SQLLEN* p) {
  if (p == nullptr)
    PRNT("   pfDesc = <NULL>");
  else
    PRNT("   pfDesc=%ld", static_cast<long>(*p));
}

// The entry lines of the column attribute calls.
void colAttributesEntry(const char* fn, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute, SQLPOINTER text,
                        SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  // Entry lines for SQLColAttributes(W) show the output buffers only by address; their contents
  // are written in phase 2.
  enter(fn);
  handle("hstmt", stmt);
  PRNT("   icol=%d", static_cast<int>(column));
  descType(attribute);
  handle("rgbDesc", text);
  PRNT("   cbDescMax=%d", static_cast<int>(bufferLength));
  handle("pcbDesc", textLength);
  handle("pfDesc", number);
}

// The same layout under the ODBC 3 argument names, with the field identifier written by
// QVPrntColAttrType.
void colAttributeEntry(const char* fn, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                       SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  enter(fn);
  handle("StatementHandle", stmt);
  PRNT("   ColumnNumber=%d", static_cast<int>(column));
  QVPrntColAttrType(field);
  handle("CharacterAttribute", text);
  PRNT("   BufferLength=%d", static_cast<int>(bufferLength));
  handle("StringLength", textLength);
  handle("NumericAttribute", number);
}

// `stmt` picks the statement-attribute namer. Environment callers pass false, so environment
// attributes are named by the connection namer.
void attrEntry(const char* fn, const char* handleName, const void* h, SQLINTEGER attribute, bool stmt,
               SQLPOINTER value) {
  enter(fn);
  handle(handleName, h);
  if (stmt)
    QVPrntStmtAttr(attribute);
  else
    QVPrntConnectAttr(attribute);
  handle("Value", value);
}

// SQLSetEnvAttr, SQLSetConnectAttr(W), SQLSetStmtAttr(W).
void setAttr(int phase, SQLRETURN rc, const char* fn, const char* handleName, const void* h, SQLINTEGER attribute,
             bool stmt, SQLPOINTER value, SQLINTEGER length, const void* env, const void* dbc, const void* st) {
  // At entry the value goes out only by address, followed by its StringLength. At exit only the
  // result and, on failure, the diagnostics are written; the value is not read back.
  if (phase == 1) {
    attrEntry(fn, handleName, h, attribute, stmt, value);
    PRNT("   StringLength=%d", static_cast<int>(length));
  } else if (phase == 2) {
    leave(fn, rc);
    // Callers pass only the handle that matches the call and nulls for the other two, so only that
    // handle's errors are listed.
    if (!succeeded(rc)) QvTraceErrors(env, dbc, st);
  }
}

// SQLGetEnvAttr, SQLGetConnectAttr(W), SQLGetStmtAttr(W).
void getAttr(int phase, SQLRETURN rc, const char* fn, const char* handleName, const void* h, SQLINTEGER attribute,
             bool stmt, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* length, const void* env,
             const void* dbc, const void* st) {
  // At exit StringLength is read through a 32-bit pointer whatever the result, while the value
  // buffer itself is never shown.
  if (phase == 1) {
    attrEntry(fn, handleName, h, attribute, stmt, value);
    PRNT("   BufferLength=%d", static_cast<int>(bufferLength));
    handle("StringLength", length);
  } else if (phase == 2) {
    leave(fn, rc);
    QVGetpcbValue("StringLength", length, 0, kQvLenPtr32);
    if (!succeeded(rc)) QvTraceErrors(env, dbc, st);
  }
}

// A call whose only argument is its handle and whose exit lists only the
// handle's diagnostics.
void onlyHandle(int phase, SQLRETURN rc, const char* fn, Head head, const char* name, const void* h, SQLSMALLINT type) {
  // `type` tells QVPrntErrList how to read `h`, so it must match the handle passed for the call.
  if (phase == 1) {
    enter(fn, head);
    handle(name, h);
  } else if (phase == 2) {
    leave(fn, rc);
    if (!succeeded(rc)) QVPrntErrList(type, h);
  }
}

// A text argument of a catalog call: its name, text and length names.
struct CatText {
  // The argument name written on the text line.
  const char* name;
  // Read as SQLCHAR or SQLWCHAR according to catalog's isWide; it is shown only at entry.
  const void* text;
  // The 16-bit length as the caller passed it. It goes through inputLength before the text is
  // read.
  SQLSMALLINT length;
  // The name written on the line that shows the length.
  const char* lengthName;
};

// Writes each text with its length line in list order, then at exit only the result and, on
// failure, the statement's errors.
void catalog(int phase, SQLRETURN rc, const char* fn, SQLHSTMT stmt, bool isWide, std::initializer_list<CatText> texts) {
  if (phase == 1) {
    enter(fn);
    handle("hstmt", stmt);
    for (const CatText& t : texts) {
      if (isWide)
        wtext(t.name, static_cast<const SQLWCHAR*>(t.text), t.length, t.lengthName);
      else
        text(t.name, static_cast<const SQLCHAR*>(t.text), t.length, t.lengthName);
    }
  } else if (phase == 2) {
    leave(fn, rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// The three-part table name of several catalog calls.
#define QV_TABLE3(c, cl, s, sl, t, tl)                                                         \
  CatText{"szTableQualifier", c, cl, "cbTableQualifier"}, CatText{"szTableOwner", s, sl, "cbTableOwner"}, \
      CatText{"szTableName", t, tl, "cbTableName"}

// Texts first, through catalog; the two options follow only at entry, because phase 2 returns
// right after catalog's exit lines.
void statistics(int phase, SQLRETURN rc, const char* fn, SQLHSTMT stmt, bool isWide, const void* c,
                SQLSMALLINT cl, const void* s, SQLSMALLINT sl, const void* t, SQLSMALLINT tl, SQLUSMALLINT unique,
                SQLUSMALLINT accuracy) {
  catalog(phase, rc, fn, stmt, isWide, {QV_TABLE3(c, cl, s, sl, t, tl)});
  if (phase != 1) return;
  choice("fUnique", unique, {{0, "SQL_INDEX_UNIQUE"}, {1, "SQL_INDEX_ALL"}});
  choice("fAccuracy", accuracy, {{0, "SQL_QUICK"}, {1, "SQL_ENSURE"}});
}

// This does not go through catalog(), because fColType has to come between the handle and the
// three texts.
void specialColumns(int phase, SQLRETURN rc, const char* fn, SQLHSTMT stmt, bool isWide, SQLUSMALLINT colType,
                    const void* c, SQLSMALLINT cl, const void* s, SQLSMALLINT sl, const void* t, SQLSMALLINT tl,
                    SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  if (phase == 1) {
    enter(fn);
    handle("hstmt", stmt);
    choice("fColType", colType, {{1, "SQL_BEST_ROWID"}, {2, "SQL_ROWVER"}});
    for (const CatText& x : {QV_TABLE3(c, cl, s, sl, t, tl)}) {
      if (isWide)
        wtext(x.name, static_cast<const SQLWCHAR*>(x.text), x.length, x.lengthName);
      else
        text(x.name, static_cast<const SQLCHAR*>(x.text), x.length, x.lengthName);
    }
    choice("fScope", scope, {{0, "SQL_SCOPE_CURROW"}, {1, "SCOPE_TRANSACTION"}, {2, "SCOPE_SESSION"}});
    choice("fNullable", nullable, {{0, "SQL_NO_NULLS"}, {1, "SQL_NULLABLE"}});
  } else if (phase == 2) {
    leave(fn, rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// The output pointers appear only as addresses at entry. At exit the values are written only after
// success, since a failed call may leave them unset.
void describeCol(int phase, SQLRETURN rc, const char* fn, bool isWide, SQLHSTMT stmt, SQLUSMALLINT column,
                 const void* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                 SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  if (phase == 1) {
    enter(fn);
    handle("hstmt", stmt);
    PRNT("   icol=%d", static_cast<int>(column));
    handle(isWide ? "wszColName" : "szColName", name);
    PRNT("   cbColNameMax=%d", static_cast<int>(bufferLength));
    handle("pcbColName", nameLength);
    handle("pfSqlType", sqlType);
    handle("pcbColDef", columnSize);
    handle("pibScale", decimalDigits);
    handle("pfNullable", nullable);
  } else if (phase == 2) {
    leave(fn, rc);
    if (!succeeded(rc)) {
      QvTraceErrors(nullptr, nullptr, stmt);
      return;
    }
    if (isWide)
      wout16("szColName", name, nameLength, "pcbColName", bufferLength);
    else
      out16("szColName", name, nameLength, "pcbColName", bufferLength);
    sqlTypeAt(sqlType);
    // SQLULEN is read through an SQLLEN pointer so that wide() can show it with %ld.
    wide("pcbColDef", reinterpret_cast<const SQLLEN*>(columnSize));
    small("pibScale", decimalDigits);
    nullability(nullable);
  }
}

// SQLGetDiagRec(W) and SQLErrorW: the outputs for 0, 1 and 100.
void diagOutputs(bool isWide, const void* sqlState, const SQLINTEGER* native, const void* message,
                 SQLSMALLINT messageSize, const SQLSMALLINT* messageLength) {
  // A null SQLSTATE pointer gets its own line; otherwise at most five units are copied.
  if (sqlState == nullptr) {
    PRNT("   szSqlState=<NULL>");
  } else if (isWide) {
    // The copy stops at five units or at the first zero, into a zeroed array of six, so the traced
    // state is always terminated. For example, "HY0" followed by a zero leaves state[3] to
    // state[5] at zero.
    SQLWCHAR state[6] = {0};
    for (int i = 0; i < 5 && static_cast<const SQLWCHAR*>(sqlState)[i] != 0; ++i)
      state[i] = static_cast<const SQLWCHAR*>(sqlState)[i];
    // The wide copy goes out through the wide tracer with %ls.
    TR_TRACEW(kSrc, htrODBC, 32, L"   szSqlState=%ls\n", state);
  } else {
    char state[6] = {0};
    for (int i = 0; i < 5 && static_cast<const char*>(sqlState)[i] != 0; ++i)
      state[i] = static_cast<const char*>(sqlState)[i];
    PRNT("   szSqlState=%s", state);
  }
  // The native error is dereferenced only when the pointer is non-null.
  if (native == nullptr)
    PRNT("   pfNativeError=<NULL>");
  else
    PRNT("   pfNativeError=%ld", static_cast<long>(*native));
  // The message is read with messageSize as its capacity, clamped at zero by out16 or wout16.
  if (isWide)
    wout16("szErrorMsg", message, messageLength, "pcbErrorMsg", messageSize);
  else
    out16("szErrorMsg", message, messageLength, "pcbErrorMsg", messageSize);
}

// At exit, success and SQL_NO_DATA show the outputs; any other result lists the errors of the
// handle that was queried instead.
void diagRec(int phase, SQLRETURN rc, const char* fn, bool isWide, SQLSMALLINT handleType, SQLHANDLE h,
             SQLSMALLINT record, const void* sqlState, SQLINTEGER* native, const void* message,
             SQLSMALLINT messageSize, SQLSMALLINT* messageLength) {
  if (phase == 1) {
    enter(fn, Head::Blank);
    // Handle type and record number lines start with a tab rather than the three blanks of the
    // other argument lines.
    PRNT("\tHandleType=%d", static_cast<int>(handleType));
    handle("Handle", h);
    PRNT("\tRecNumber=%d", static_cast<int>(record));
    handle("szSqlState", sqlState);
    handle("pfNativeError", native);
    handle(isWide ? "wszErrorMsg" : "szErrorMsg", message);
    PRNT("   cbErrorMsgMax=%d", static_cast<int>(messageSize));
    handle("pcbErrorMsg", messageLength);
  } else if (phase == 2) {
    leave(fn, rc);
    if (succeeded(rc) || rc == SQL_NO_DATA)
      diagOutputs(isWide, sqlState, native, message, messageSize, messageLength);
    else
      QVPrntErrList(handleType, h);
  }
}

}  // namespace

// ---- Environment, connection and transaction functions ----

void QVPrntSQLAllocEnv(int phase, SQLRETURN rc, SQLHENV* phenv) {
  // Phase 2 writes the new handle even after a failure and lists no diagnostics, since the call
  // has no parent handle to take them from.
  if (phase == 1) {
    separator();
    enter("SQLAllocEnv");
    handle("phenv", phenv);
  } else if (phase == 2) {
    leave("SQLAllocEnv", rc);
    newHandle("*phenv", phenv);
  }
}

// The output pointer is shown by address at entry and through it at exit.
void QVPrntSQLAllocConnect(int phase, SQLRETURN rc, SQLHENV henv, SQLHDBC* phdbc) {
  if (phase == 1) {
    enter("SQLAllocConnect");
    handle("henv", henv);
    handle("phdbc", phdbc);
  } else if (phase == 2) {
    leave("SQLAllocConnect", rc);
    newHandle("*phdbc", phdbc);
    // The parent's list: the connection asked for does not exist.
    if (!succeeded(rc)) QvTraceErrors(henv, nullptr, nullptr);
  }
}

// On failure the connection's list is written, since the statement may not exist.
void QVPrntSQLAllocStmt(int phase, SQLRETURN rc, SQLHDBC hdbc, SQLHSTMT* phstmt) {
  if (phase == 1) {
    enter("SQLAllocStmt");
    handle("hdbc", hdbc);
    handle("phstmt", phstmt);
  } else if (phase == 2) {
    leave("SQLAllocStmt", rc);
    newHandle("*phstmt", phstmt);
    if (!succeeded(rc)) QvTraceErrors(nullptr, hdbc, nullptr);
  }
}

// The handle type is written first, because it decides how InputHandle is read.
void QVPrntSQLAllocHandle(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output) {
  if (phase == 1) {
    separator();
    enter("SQLAllocHandle");
    QVPrntHandleType(handleType);
    handle("InputHandle", input);
    handle("OutputHandle", output);
  } else if (phase == 2) {
    leave("SQLAllocHandle", rc);
    newHandle("*OutputHandle", output);
    // The parent's list, when the parent is a live record.
    if (!succeeded(rc)) {
      // A failed SQL_HANDLE_ENV allocation lists nothing: its input handle is not a parent record
      // of either kind.
      if (handleType == SQL_HANDLE_DBC) QVPrntErrList(SQL_HANDLE_ENV, input);
      if (handleType == SQL_HANDLE_STMT || handleType == SQL_HANDLE_DESC) QVPrntErrList(SQL_HANDLE_DBC, input);
    }
  }
}

// Entry header with a trailing blank, the handle, and the environment's own list on failure.
void QVPrntSQLFreeEnv(int phase, SQLRETURN rc, SQLHENV henv) {
  onlyHandle(phase, rc, "SQLFreeEnv", Head::Blank, "henv", henv, SQL_HANDLE_ENV);
}

// The same pattern for the connection, read as SQL_HANDLE_DBC.
void QVPrntSQLFreeConnect(int phase, SQLRETURN rc, SQLHDBC hdbc) {
  onlyHandle(phase, rc, "SQLFreeConnect", Head::Blank, "hdbc", hdbc, SQL_HANDLE_DBC);
}

// Here a failure lists the freed handle's own errors, read by the handle type given to the call.
void QVPrntSQLFreeHandle(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE h) {
  if (phase == 1) {
    separator();
    enter("SQLFreeHandle");
    QVPrntHandleType(handleType);
    handle("Handle", h);
  } else if (phase == 2) {
    leave("SQLFreeHandle", rc);
    if (!succeeded(rc)) QVPrntErrList(handleType, h);
  }
}

// The DSN is shown in full. A non-null user id or password is replaced by three asterisks, with
// its length still shown as passed; a null one stays null. The exit header has no blank before
// "returns", unlike leave().
void QVPrntSQLConnectW(int phase, SQLRETURN rc, SQLHDBC hdbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* uid,
                       SQLSMALLINT uidLength, SQLWCHAR* authStr, SQLSMALLINT authStrLength) {
  // Initialized from a wide literal, so it is in the same SQLWCHAR form that wtext reads.
  static const SQLWCHAR kHidden[] = L"***";
  if (phase == 1) {
    enter("SQLConnectW");
    handle("hdbc", hdbc);
    wtext("wszDSN", dsn, dsnLength, "cbDSN");
    wtext("wszUID", uid != nullptr ? kHidden : nullptr, uidLength, "cbUID");
    wtext("wszAuthStr", authStr != nullptr ? kHidden : nullptr, authStrLength, "cbAuthStr");
  } else if (phase == 2) {
    PRNT("[TID = %lX]:SQLConnectW:returns %s", tid(), MapRetCodeToStr(rc));
    if (!succeeded(rc)) QvTraceErrors(nullptr, hdbc, nullptr);
  }
}

namespace {

// The input length is written before the text, and it goes to _QVGetWStrValue as passed, without
// going through inputLength.
void connectIn(const char* fn, SQLHDBC hdbc, SQLWCHAR* in, SQLSMALLINT inLength, SQLSMALLINT outMax) {
  enter(fn);
  handle("hdbc", hdbc);
  QVGetpcbValue("cbConnStrIn", nullptr, inLength, kQvLenValue);
  _QVGetWStrValue("wszConnStrIn", in, nullptr, inLength, kQvLenValue);
  QVGetpcbValue("cbConnStrOutMax", nullptr, outMax, kQvLenValue);
}

// On failure only the connection's errors are written. On success the output length is read as
// 16-bit, then the text with outMax as capacity, clamped to 0 when negative.
void connectOut(const char* fn, SQLRETURN rc, SQLHDBC hdbc, SQLWCHAR* out, SQLSMALLINT outMax,
                SQLSMALLINT* outLength) {
  leave(fn, rc);
  if (!succeeded(rc)) {
    QvTraceErrors(nullptr, hdbc, nullptr);
    return;
  }
  QVGetpcbValue("pcbConnStrOut", outLength, 0, kQvLenPtr16);
  _QVGetWStrValue("wszConnStrOut", out, outLength, 0, kQvLenPtr16, outMax < 0 ? 0 : outMax);
}

}  // namespace

// The window handle is unnamed and never traced. The completion code follows the connect lines,
// named only for 0 to 3.
void QVPrntSQLDriverConnectW(int phase, SQLRETURN rc, SQLHDBC hdbc, SQLHWND, SQLWCHAR* in, SQLSMALLINT inLength,
                             SQLWCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  if (phase == 1) {
    connectIn("SQLDriverConnectW", hdbc, in, inLength, outMax);
    choice("fDriverCompletion", completion,
           {{0, "SQL_DRIVER_NOPROMPT"}, {1, "SQL_DRIVER_COMPLETE"}, {2, "SQL_DRIVER_PROMPT"},
            {3, "SQL_DRIVER_COMPLETE_REQUIRED"}});
  } else if (phase == 2) {
    connectOut("SQLDriverConnectW", rc, hdbc, out, outMax, outLength);
  }
}

// Identical to SQLDriverConnectW apart from the name and the missing completion line.
void QVPrntSQLBrowseConnectW(int phase, SQLRETURN rc, SQLHDBC hdbc, SQLWCHAR* in, SQLSMALLINT inLength,
                             SQLWCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength) {
  if (phase == 1)
    connectIn("SQLBrowseConnectW", hdbc, in, inLength, outMax);
  else if (phase == 2)
    connectOut("SQLBrowseConnectW", rc, hdbc, out, outMax, outLength);
}

// Disconnect: the entry header has a trailing blank, and a failure lists the connection's errors.
void QVPrntSQLDisconnect(int phase, SQLRETURN rc, SQLHDBC hdbc) {
  onlyHandle(phase, rc, "SQLDisconnect", Head::Blank, "hdbc", hdbc, SQL_HANDLE_DBC);
}

// Diagnostics come from hdbc only, even when the call names an environment.
void QVPrntSQLTransact(int phase, SQLRETURN rc, SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT type) {
  if (phase == 1) {
    enter("SQLTransact");
    handle("henv", henv);
    handle("hdbc", hdbc);
    choice("fType", type, {{0, "SQL_COMMIT"}, {1, "SQL_ROLLBACK"}});
  } else if (phase == 2) {
    leave("SQLTransact", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, hdbc, nullptr);
  }
}

// A failure lists the errors of the handle passed, read by its handle type.
void QVPrntSQLEndTran(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE h, SQLSMALLINT completion) {
  if (phase == 1) {
    enter("SQLEndTran");
    QVPrntHandleType(handleType);
    handle("Handle", h);
    choice("CompletionType", completion, {{0, "SQL_COMMIT"}, {1, "SQL_ROLLBACK"}});
  } else if (phase == 2) {
    leave("SQLEndTran", rc);
    if (!succeeded(rc)) QVPrntErrList(handleType, h);
  }
}

// Plain head, so the entry header has no trailing blank, unlike SQLDisconnect.
void QVPrntSQLStartTransaction(int phase, SQLRETURN rc, SQLHDBC hdbc) {
  onlyHandle(phase, rc, "SQLStartTransaction", Head::Plain, "hdbc", hdbc, SQL_HANDLE_DBC);
}

// The environment handle serves both as the traced argument and as the env slot for diagnostics.
void QVPrntSQLSetEnvAttr(int phase, SQLRETURN rc, SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER length) {
  setAttr(phase, rc, "SQLSetEnvAttr", "EnvironmentHandle", env, attribute, false, value, length, env, nullptr, nullptr);
}

void QVPrntSQLGetEnvAttr(int phase, SQLRETURN rc, SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                         SQLINTEGER bufferLength, SQLINTEGER* length) {
  getAttr(phase, rc, "SQLGetEnvAttr", "EnvironmentHandle", env, attribute, false, value, bufferLength, length, env,
          nullptr, nullptr);
}

// Attribute lines through the connection namer; a failure lists only dbc's errors.
void QVPrntSQLSetConnectAttr(int phase, SQLRETURN rc, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER length) {
  setAttr(phase, rc, "SQLSetConnectAttr", "ConnectionHandle", dbc, attribute, false, value, length, nullptr, dbc,
          nullptr);
}

// Same lines as the narrow form apart from the name; the value is still shown only by address.
void QVPrntSQLSetConnectAttrW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER length) {
  setAttr(phase, rc, "SQLSetConnectAttrW", "ConnectionHandle", dbc, attribute, false, value, length, nullptr, dbc,
          nullptr);
}

// At exit the 32-bit StringLength is read; the value buffer is not.
void QVPrntSQLGetConnectAttr(int phase, SQLRETURN rc, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                             SQLINTEGER bufferLength, SQLINTEGER* length) {
  getAttr(phase, rc, "SQLGetConnectAttr", "ConnectionHandle", dbc, attribute, false, value, bufferLength, length,
          nullptr, dbc, nullptr);
}

// Wide twin of SQLGetConnectAttr: identical lines under the W name.
void QVPrntSQLGetConnectAttrW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                              SQLINTEGER bufferLength, SQLINTEGER* length) {
  getAttr(phase, rc, "SQLGetConnectAttrW", "ConnectionHandle", dbc, attribute, false, value, bufferLength, length,
          nullptr, dbc, nullptr);
}

// QVGetConnectOption writes the option line and returns the C type that QVPrintSetOptionValue uses
// to format vParam.
void QVPrntSQLSetConnectOption(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  if (phase == 1) {
    enter("SQLSetConnectOption");
    handle("hdbc", dbc);
    QVPrintSetOptionValue(QVGetConnectOption(option), value);
  } else if (phase == 2) {
    leave("SQLSetConnectOption", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, dbc, nullptr);
  }
}

void QVPrntSQLSetConnectOptionW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  if (phase == 1) {
    enter("SQLSetConnectOptionW");
    handle("hdbc", dbc);
    // A text option's value is wide text: shown through the wide writer.
    QVPrintSetOptionValueW(QVGetConnectOption(option), value);
  } else if (phase == 2) {
    leave("SQLSetConnectOptionW", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, dbc, nullptr);
  }
}

// QVGetConnectOption runs in both phases, so the option line is repeated at exit just before the
// value it formats.
void QVPrntSQLGetConnectOption(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  if (phase == 1) {
    enter("SQLGetConnectOption");
    handle("hdbc", dbc);
    // At entry only the option line is wanted; the returned C type is dropped.
    QVGetConnectOption(option);
    handle("pvParam", value);
  } else if (phase == 2) {
    leave("SQLGetConnectOption", rc);
    // The C type returned here decides how the value at `value` is read, and it is used only after
    // success.
    const SQLSMALLINT cType = QVGetConnectOption(option);
    if (succeeded(rc))
      QVPrintGetOptionValue(cType, value);
    else
      QvTraceErrors(nullptr, dbc, nullptr);
  }
}

// Unlike the narrow form, the option value is never shown at exit; only failures add lines.
void QVPrntSQLGetConnectOptionW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  if (phase == 1) {
    enter("SQLGetConnectOptionW");
    handle("hdbc", dbc);
    QVGetConnectOption(option);
    handle("pvParam", value);
  } else if (phase == 2) {
    leave("SQLGetConnectOptionW", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, dbc, nullptr);
  }
}

namespace {

// QVGetInfo writes the info-type line. At exit the 16-bit length is read whatever the result,
// while the info value itself is not shown.
void getInfo(int phase, SQLRETURN rc, const char* fn, SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
             SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  if (phase == 1) {
    enter(fn);
    handle("hdbc", dbc);
    QVGetInfo(type);
    handle("rgbInfoValue", value);
    PRNT("   cbInfoValueMax=%d", static_cast<int>(bufferLength));
    handle("pcbInfoValue", length);
  } else if (phase == 2) {
    leave(fn, rc);
    QVGetpcbValue("pcbInfoValue", length, 0, kQvLenPtr16);
    if (!succeeded(rc)) QvTraceErrors(nullptr, dbc, nullptr);
  }
}

}  // namespace

void QVPrntSQLGetInfo(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                      SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  getInfo(phase, rc, "SQLGetInfo", dbc, type, value, bufferLength, length);
}

void QVPrntSQLGetInfoW(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                       SQLSMALLINT bufferLength, SQLSMALLINT* length) {
  getInfo(phase, rc, "SQLGetInfoW", dbc, type, value, bufferLength, length);
}

// The function id is written as a number. *exists is read only after success, and only when the
// pointer is non-null.
void QVPrntSQLGetFunctions(int phase, SQLRETURN rc, SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT* exists) {
  if (phase == 1) {
    enter("SQLGetFunctions");
    handle("hdbc", dbc);
    PRNT("    fFunction=%d", static_cast<int>(function));
    handle("pfExists", exists);
  } else if (phase == 2) {
    leave("SQLGetFunctions", rc);
    if (!succeeded(rc)) {
      QvTraceErrors(nullptr, dbc, nullptr);
    } else if (exists == nullptr) {
      PRNT("   pfExists=<NULL>");
    } else {
      PRNT("   pfExists=%d", static_cast<int>(*exists));
    }
  }
}

// ---- Statement functions ----

namespace {

// The character width is chosen at compile time: a 1-byte Ch goes through the narrow writer,
// anything else through the wide one.
template <class Ch>
void sqlText(int phase, SQLRETURN rc, const char* fn, Head head, SQLHSTMT stmt, const Ch* s, SQLINTEGER length) {
  if (phase == 1) {
    enter(fn, head);
    handle("hstmt", stmt);
    if constexpr (sizeof(Ch) == 1)
      text("szSqlStr", reinterpret_cast<const SQLCHAR*>(s), length, "cbSqlStr");
    else
      wtext("szSqlStr", s, length, "cbSqlStr");
  } else if (phase == 2) {
    leave(fn, rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

}  // namespace

// Plain entry head; the SQL text and its 32-bit length are written at entry.
void QVPrntSQLPrepare(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* s, SQLINTEGER length) {
  sqlText(phase, rc, "SQLPrepare", Head::Plain, stmt, s, length);
}

// Wide text through wtext; the same Plain head as SQLPrepare.
void QVPrntSQLPrepareW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* s, SQLINTEGER length) {
  sqlText(phase, rc, "SQLPrepareW", Head::Plain, stmt, s, length);
}

// ExecDirect uses the Blank head, unlike SQLPrepare.
void QVPrntSQLExecDirect(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* s, SQLINTEGER length) {
  sqlText(phase, rc, "SQLExecDirect", Head::Blank, stmt, s, length);
}

// Wide form with the Blank head.
void QVPrntSQLExecDirectW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* s, SQLINTEGER length) {
  sqlText(phase, rc, "SQLExecDirectW", Head::Blank, stmt, s, length);
}

// Blank head; a failure lists the statement's own errors through QVPrntErrList.
void QVPrntSQLExecute(int phase, SQLRETURN rc, SQLHSTMT stmt) {
  onlyHandle(phase, rc, "SQLExecute", Head::Blank, "hstmt", stmt, SQL_HANDLE_STMT);
}

// Plain head, otherwise the same pattern as SQLExecute.
void QVPrntSQLCancel(int phase, SQLRETURN rc, SQLHSTMT stmt) {
  onlyHandle(phase, rc, "SQLCancel", Head::Plain, "hstmt", stmt, SQL_HANDLE_STMT);
}

// Blank head, with the ODBC 3 argument name.
void QVPrntSQLCloseCursor(int phase, SQLRETURN rc, SQLHSTMT stmt) {
  onlyHandle(phase, rc, "SQLCloseCursor", Head::Blank, "StatementHandle", stmt, SQL_HANDLE_STMT);
}

// The entry header is written here rather than through enter(): the word "Called" is capitalized
// and a blank follows the colon.
void QVPrntSQLFetch(int phase, SQLRETURN rc, SQLHSTMT stmt) {
  if (phase == 1) {
    PRNT("[TID = %lX]:SQLFetch Called: ", tid());
    handle("hstmt", stmt);
  } else if (phase == 2) {
    leave("SQLFetch", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// SQL_NO_DATA only means there are no further results, so it lists no diagnostics.
void QVPrntSQLMoreResults(int phase, SQLRETURN rc, SQLHSTMT stmt) {
  if (phase == 1) {
    enter("SQLMoreResults", Head::Blank);
    handle("hstmt", stmt);
  } else if (phase == 2) {
    leave("SQLMoreResults", rc);
    if (!succeeded(rc) && rc != SQL_NO_DATA) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// Neither header carries the thread id. The row count and the status array are shown only as
// addresses and are not read at exit.
void QVPrntSQLExtendedFetch(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT fetchType, SQLLEN row,
                            SQLULEN* rowCount, SQLUSMALLINT* rowStatus) {
  if (phase == 1) {
    PRNT("SQLExtendedFetch Called: ");
    handle("hstmt", stmt);
    PRNT("   fFetchType=%d", static_cast<int>(fetchType));
    PRNT("   irow=%ld", static_cast<long>(row));
    handle("pcrow", rowCount);
    handle("rgfRowStatus", rowStatus);
  } else if (phase == 2) {
    PRNT("SQLExtendedFetch: returns %s", MapRetCodeToStr(rc));
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// Only SQL_FETCH_NEXT is written by name; every other orientation is written as its number.
void QVPrntSQLFetchScroll(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
  if (phase == 1) {
    PRNT("SQLFetchScroll Called: ");
    handle("hstmt", stmt);
    if (orientation == SQL_FETCH_NEXT)
      PRNT("   FetchOrientation=SQL_FETCH_NEXT");
    else
      PRNT("   FetchOrientation=%d", static_cast<int>(orientation));
    PRNT("   FetchOffset=%ld", static_cast<long>(offset));
  } else if (phase == 2) {
    PRNT("SQLFetchScroll: returns %s", MapRetCodeToStr(rc));
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// The option is named only for 0 to 3; other values write no option line.
void QVPrntSQLFreeStmt(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT option) {
  if (phase == 1) {
    enter("SQLFreeStmt", Head::Blank);
    handle("hstmt", stmt);
    choice("fOption", option, {{0, "SQL_CLOSE"}, {1, "SQL_DROP"}, {2, "SQL_UNBIND"}, {3, "SQL_RESET_PARAMS"}});
  } else if (phase == 2) {
    leave("SQLFreeStmt", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// Attribute lines through the statement namer; a failure lists the statement's errors.
void QVPrntSQLSetStmtAttr(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                          SQLINTEGER length) {
  setAttr(phase, rc, "SQLSetStmtAttr", "StatementHandle", stmt, attribute, true, value, length, nullptr, nullptr, stmt);
}

// Wide twin: identical lines under the W name.
void QVPrntSQLSetStmtAttrW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER length) {
  setAttr(phase, rc, "SQLSetStmtAttrW", "StatementHandle", stmt, attribute, true, value, length, nullptr, nullptr,
          stmt);
}

// At exit the 32-bit StringLength is read; the value buffer is not.
void QVPrntSQLGetStmtAttr(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                          SQLINTEGER bufferLength, SQLINTEGER* length) {
  getAttr(phase, rc, "SQLGetStmtAttr", "StatementHandle", stmt, attribute, true, value, bufferLength, length, nullptr,
          nullptr, stmt);
}

// Wide twin of SQLGetStmtAttr.
void QVPrntSQLGetStmtAttrW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                           SQLINTEGER bufferLength, SQLINTEGER* length) {
  getAttr(phase, rc, "SQLGetStmtAttrW", "StatementHandle", stmt, attribute, true, value, bufferLength, length,
          nullptr, nullptr, stmt);
}

// QVGetStmtOption writes the option line, and vParam is written as unsigned whatever the option.
void QVPrntSQLSetStmtOption(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT option, SQLULEN value) {
  if (phase == 1) {
    enter("SQLSetStmtOption");
    handle("hstmt", stmt);
    QVGetStmtOption(option);
    PRNT("   vParam=%lu", static_cast<unsigned long>(value));
  } else if (phase == 2) {
    leave("SQLSetStmtOption", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// The option line is repeated at exit, and after success the value is always formatted as
// SQL_C_ULONG, whatever the option.
void QVPrntSQLGetStmtOption(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT option, SQLPOINTER value) {
  if (phase == 1) {
    enter("SQLGetStmtOption");
    handle("hstmt", stmt);
    QVGetStmtOption(option);
    handle("pvParam", value);
  } else if (phase == 2) {
    leave("SQLGetStmtOption", rc);
    QVGetStmtOption(option);
    if (succeeded(rc))
      QVPrintGetOptionValue(SQL_C_ULONG, value);
    else
      QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// Narrow cursor name through text(), so its length passes through inputLength.
void QVPrntSQLSetCursorName(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT length) {
  if (phase == 1) {
    enter("SQLSetCursorName");
    handle("hstmt", stmt);
    text("szCursor", name, length, "cbCursor");
  } else if (phase == 2) {
    leave("SQLSetCursorName", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// Wide cursor name through wtext().
void QVPrntSQLSetCursorNameW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT length) {
  if (phase == 1) {
    enter("SQLSetCursorNameW");
    handle("hstmt", stmt);
    wtext("szCursor", name, length, "cbCursor");
  } else if (phase == 2) {
    leave("SQLSetCursorNameW", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

namespace {

// After success the name is read with bufferLength as its capacity and the length through the
// 16-bit pointer.
void getCursorName(int phase, SQLRETURN rc, const char* fn, bool isWide, SQLHSTMT stmt, const void* name,
                   SQLSMALLINT bufferLength, SQLSMALLINT* nameLength) {
  if (phase == 1) {
    enter(fn, Head::Blank);
    handle("hstmt", stmt);
    handle(isWide ? "wszCursor" : "szCursor", name);
    PRNT("   cbCursorMax=%d", static_cast<int>(bufferLength));
    handle("pcbCursor", nameLength);
  } else if (phase == 2) {
    leave(fn, rc);
    if (!succeeded(rc))
      QvTraceErrors(nullptr, nullptr, stmt);
    else if (isWide)
      wout16("szCursor", name, nameLength, "pcbCursor", bufferLength);
    else
      out16("szCursor", name, nameLength, "pcbCursor", bufferLength);
  }
}

}  // namespace

// The narrow form, which reads the name as bytes.
void QVPrntSQLGetCursorName(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* name, SQLSMALLINT bufferLength,
                            SQLSMALLINT* nameLength) {
  getCursorName(phase, rc, "SQLGetCursorName", false, stmt, name, bufferLength, nameLength);
}

// The wide form, which reads the name as SQLWCHAR units.
void QVPrntSQLGetCursorNameW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* name, SQLSMALLINT bufferLength,
                             SQLSMALLINT* nameLength) {
  getCursorName(phase, rc, "SQLGetCursorNameW", true, stmt, name, bufferLength, nameLength);
}

namespace {

// The count pointer is shown by address at entry and dereferenced only after success.
void countOut(int phase, SQLRETURN rc, const char* fn, SQLHSTMT stmt, const char* name, const SQLSMALLINT* count) {
  if (phase == 1) {
    enter(fn);
    handle("hstmt", stmt);
    handle(name, count);
  } else if (phase == 2) {
    leave(fn, rc);
    if (succeeded(rc))
      small(name, count);
    else
      QvTraceErrors(nullptr, nullptr, stmt);
  }
}

}  // namespace

// The number of result columns goes out under pccol.
void QVPrntSQLNumResultCols(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT* columns) {
  countOut(phase, rc, "SQLNumResultCols", stmt, "pccol", columns);
}

// The number of parameters goes out under wNumParams.
void QVPrntSQLNumParams(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT* count) {
  countOut(phase, rc, "SQLNumParams", stmt, "wNumParams", count);
}

// The row count is read as SQLLEN only after success.
void QVPrntSQLRowCount(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLLEN* rows) {
  if (phase == 1) {
    enter("SQLRowCount");
    handle("hstmt", stmt);
    handle("pcrow", rows);
  } else if (phase == 2) {
    leave("SQLRowCount", rc);
    if (succeeded(rc))
      wide("pcrow", rows);
    else
      QvTraceErrors(nullptr, nullptr, stmt);
  }
}

namespace {

// QVGetSQLType writes the requested type at entry; the exit lines show only the result.
void typeInfo(int phase, SQLRETURN rc, const char* fn, SQLHSTMT stmt, SQLSMALLINT sqlType) {
  if (phase == 1) {
    enter(fn);
    handle("hstmt", stmt);
    QVGetSQLType(sqlType);
  } else if (phase == 2) {
    leave(fn, rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

}  // namespace

// Narrow twin of typeInfo.
void QVPrntSQLGetTypeInfo(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT sqlType) {
  typeInfo(phase, rc, "SQLGetTypeInfo", stmt, sqlType);
}

// Wide twin of typeInfo: identical lines under the W name.
void QVPrntSQLGetTypeInfoW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLSMALLINT sqlType) {
  typeInfo(phase, rc, "SQLGetTypeInfoW", stmt, sqlType);
}

// ---- Column, parameter and data functions ----

void QVPrntSQLBindCol(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER,
                      SQLLEN bufferLength, SQLLEN* indicator) {
  // The value pointer is unnamed and never traced. After success the indicator is read as it
  // stands at bind time, before any fetch fills it.
  if (phase == 1) {
    enter("SQLBindCol");
    handle("hstmt", stmt);
    PRNT("   icol=%d", static_cast<int>(column));
    QVGetCType(cType);
    PRNT("   cbValueMax=%ld", static_cast<long>(bufferLength));
    handle("pcbValue", indicator);
  } else if (phase == 2) {
    leave("SQLBindCol", rc);
    if (succeeded(rc))
      QVGetpcbValue("pcbValue", indicator, 0, kQvLenPtr);
    else
      QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// The value is shown only at exit after success, and reading is limited to bufferLength, so a
// value cut at the buffer is shown as cut.
void QVPrntSQLGetData(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                      SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
  if (phase == 1) {
    enter("SQLGetData");
    handle("hstmt", stmt);
    PRNT("   icol=%d", static_cast<int>(column));
    QVGetCType(cType);
    handle("rgbValue", value);
    PRNT("   cbValueMax=%d", static_cast<int>(bufferLength));
    handle("pcbValue", indicator);
  } else if (phase == 2) {
    leave("SQLGetData", rc);
    if (!succeeded(rc)) {
      QvTraceErrors(nullptr, nullptr, stmt);
      return;
    }
    // No more of the value is read than the buffer the call was given.
    QVGetrgbValue("rgbValue", value, indicator, 0, kQvLenPtr, cType, bufferLength < 0 ? 0 : bufferLength);
    QVGetpcbValue("pcbValue", indicator, 0, kQvLenPtr);
  }
}

// The data is always written as narrow text whatever its C type, with its length passed through
// inputLength.
void QVPrntSQLPutData(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
  if (phase == 1) {
    enter("SQLPutData");
    handle("hstmt", stmt);
    text("rgbValue", static_cast<const SQLCHAR*>(data), length, "cbValue");
  } else if (phase == 2) {
    leave("SQLPutData", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// *value is read at entry, before the body stores the next parameter's pointer into it, and the
// pointer is written as hex through unsigned long. The exit lines do not show it.
void QVPrntSQLParamData(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLPOINTER* value) {
  if (phase == 1) {
    enter("SQLParamData");
    handle("hstmt", stmt);
    if (value == nullptr)
      PRNT("   prgbValue=<NULL>");
    else
      PRNT("   prgbValue=0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(*value)));
  } else if (phase == 2) {
    leave("SQLParamData", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// At entry the value pointer is not shown. Phase 2 reads the bound value and indicator as they
// stand at bind time.
void QVPrntSQLBindParameter(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType,
                            SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits,
                            SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
  if (phase == 1) {
    enter("SQLBindParameter");
    handle("hstmt", stmt);
    PRNT("   ipar=%d", static_cast<int>(parameter));
    choice("fParamType", ioType,
           {{1, "SQL_PARAM_INPUT"}, {2, "SQL_PARAM_INPUT_OUTPUT"}, {4, "SQL_PARAM_OUTPUT"}});
    QVGetCType(cType);
    QVGetSQLType(sqlType);
    PRNT("   cbColDef=%ld", static_cast<long>(columnSize));
    PRNT("   ibScale=%ld", static_cast<long>(decimalDigits));
    PRNT("   cbValueMax=%ld", static_cast<long>(bufferLength));
    handle("pcbValue", indicator);
  } else if (phase == 2) {
    // The value lines come before the exit header, whatever the result.
    QVGetrgbValue("rgbValue", value, indicator, 0, kQvLenPtr, cType,
                  bufferLength > 0 ? bufferLength : kQvNoCapacity);
    // The indicator is read as a full SQLLEN through its pointer.
    QVGetpcbValue("pcbValue", indicator, 0, kQvLenPtr);
    leave("SQLBindParameter", rc);
    if (!succeeded(rc)) QvTraceErrors(nullptr, nullptr, stmt);
  }
}

// The narrow name goes through out16 after success.
void QVPrntSQLDescribeCol(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                          SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                          SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  describeCol(phase, rc, "SQLDescribeCol", false, stmt, column, name, bufferLength, nameLength, sqlType, columnSize,
              decimalDigits, nullable);
}

// The wide name goes through wout16; the other outputs are handled the same way as in the narrow
// form.
void QVPrntSQLDescribeColW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                           SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* sqlType,
                           SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  describeCol(phase, rc, "SQLDescribeColW", true, stmt, column, name, bufferLength, nameLength, sqlType, columnSize,
              decimalDigits, nullable);
}

// The same output handling as describeCol, without a name: the values are written only after
// success.
void QVPrntSQLDescribeParam(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT* sqlType,
                            SQLULEN* size, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  if (phase == 1) {
    enter("SQLDescribeParam");
    handle("hstmt", stmt);
    PRNT("   ipar=%d", static_cast<int>(parameter));
    handle("pfSqlType", sqlType);
    handle("pcbParamDef", size);
    handle("pibScale", decimalDigits);
    handle("pfNullable", nullable);
  } else if (phase == 2) {
    leave("SQLDescribeParam", rc);
    if (!succeeded(rc)) {
      QvTraceErrors(nullptr, nullptr, stmt);
      return;
    }
    sqlTypeAt(sqlType);
    wide("pcbParamDef", reinterpret_cast<const SQLLEN*>(size));
    small("pibScale", decimalDigits);
    nullability(nullable);
  }
}

// After success a text attribute is read as narrow text up to bufferLength, and any other
// attribute is shown as its number. For example, attribute 3 gives a pfDesc line and 1 gives
// rgbDesc.
void QVPrntSQLColAttributes(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                            SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  if (phase == 1) {
    colAttributesEntry("SQLColAttributes", stmt, column, attribute, text, bufferLength, textLength, number);
  } else if (phase == 2) {
    leave("SQLColAttributes", rc);
    if (!succeeded(rc))
      QvTraceErrors(nullptr, nullptr, stmt);
    else if (textDescType(attribute))
      out16("rgbDesc", text, textLength, "pcbDesc", bufferLength);
    else
      pfDesc(number);
  }
}

// Unlike the narrow form, the wide form never writes the number: a non-text attribute is read as
// narrow bytes from the text buffer.
void QVPrntSQLColAttributesW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT attribute,
                             SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  if (phase == 1) {
    colAttributesEntry("SQLColAttributesW", stmt, column, attribute, text, bufferLength, textLength, number);
  } else if (phase == 2) {
    leave("SQLColAttributesW", rc);
    if (!succeeded(rc)) {
      QvTraceErrors(nullptr, nullptr, stmt);
      return;
    }
    // bufferLength counts bytes here. For example, 64 bytes with a 4-byte SQLWCHAR let the wide
    // writer read 16 units.
    const int64_t bytes = bufferLength < 0 ? 0 : bufferLength;
    if (textDescType(attribute))
      QVGetWStrValue("rgbDesc", static_cast<const SQLWCHAR*>(text), textLength, 0, kQvLenPtr16,
                     bytes / static_cast<int64_t>(sizeof(SQLWCHAR)));
    else
      QVGetStrValue("rgbDesc", static_cast<const char*>(text), textLength, 0, kQvLenPtr16, bytes);
    // The length line follows the text whichever writer was used.
    QVGetpcbValue("pcbDesc", textLength, 0, kQvLenPtr16);
  }
}

// Every field is read as narrow text after success, so NumericAttribute is never shown.
void QVPrntSQLColAttribute(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                           SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  if (phase == 1) {
    colAttributeEntry("SQLColAttribute", stmt, column, field, text, bufferLength, textLength, number);
  } else if (phase == 2) {
    leave("SQLColAttribute", rc);
    if (!succeeded(rc))
      QvTraceErrors(nullptr, nullptr, stmt);
    else
      out16("CharacterAttribute", text, textLength, "StringLength", bufferLength);
  }
}

// textField picks wide text; other fields are read as narrow bytes from CharacterAttribute, and
// NumericAttribute is not shown.
void QVPrntSQLColAttributeW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                            SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  if (phase == 1) {
    colAttributeEntry("SQLColAttributeW", stmt, column, field, text, bufferLength, textLength, number);
  } else if (phase == 2) {
    leave("SQLColAttributeW", rc);
    if (!succeeded(rc)) {
      QvTraceErrors(nullptr, nullptr, stmt);
      return;
    }
    // A negative byte count is clamped to 0 before it is divided into SQLWCHAR units.
    const int64_t bytes = bufferLength < 0 ? 0 : bufferLength;
    if (textField(field))
      QVGetWStrValue("CharacterAttribute", static_cast<const SQLWCHAR*>(text), textLength, 0, kQvLenPtr16,
                     bytes / static_cast<int64_t>(sizeof(SQLWCHAR)));
    else
      QVGetStrValue("CharacterAttribute", static_cast<const char*>(text), textLength, 0, kQvLenPtr16, bytes);
    QVGetpcbValue("StringLength", textLength, 0, kQvLenPtr16);
  }
}

// The text buffer is not listed at entry. At exit the direction code is shown as a number and any
// other type as text.
void QVPrntSQLParamAttributes(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT descType,
                              SQLPOINTER text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
  // Written by this name at entry and used at exit to choose the number over the text.
  constexpr SQLSMALLINT kParamDirection = 1000;
  if (phase == 1) {
    enter("SQLParamAttributes");
    handle("hstmt", stmt);
    PRNT("   param=%d", static_cast<int>(parameter));
    PRNT("   cbDescMax=%d", static_cast<int>(bufferLength));
    if (descType == kParamDirection)
      PRNT("   fDescType=QV_SQL_PARAM_DIRECTION");
    else
      PRNT("   fDescType=%d", static_cast<int>(descType));
    handle("pcbDesc", textLength);
    handle("pfDesc", number);
  } else if (phase == 2) {
    leave("SQLParamAttributes", rc);
    if (!succeeded(rc))
      QvTraceErrors(nullptr, nullptr, stmt);
    else if (descType == kParamDirection)
      pfDesc(number);
    else
      out16("rgbDesc", text, textLength, "pcbDesc", bufferLength);
  }
}

// ---- Catalog functions ----

void QVPrntSQLTables(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                     SQLCHAR* t, SQLSMALLINT tl, SQLCHAR* ty, SQLSMALLINT tyl) {
  // The three table-name parts followed by the table type.
  catalog(phase, rc, "SQLTables", stmt, false,
          {QV_TABLE3(c, cl, s, sl, t, tl), CatText{"szTableType", ty, tyl, "cbTableType"}});
}

void QVPrntSQLTablesW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s,
                      SQLSMALLINT sl, SQLWCHAR* t, SQLSMALLINT tl, SQLWCHAR* ty, SQLSMALLINT tyl) {
  // Wide form of the same four texts.
  catalog(phase, rc, "SQLTablesW", stmt, true,
          {QV_TABLE3(c, cl, s, sl, t, tl), CatText{"szTableType", ty, tyl, "cbTableType"}});
}

void QVPrntSQLColumns(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                      SQLCHAR* t, SQLSMALLINT tl, SQLCHAR* col, SQLSMALLINT coll) {
  // The table name followed by the column name.
  catalog(phase, rc, "SQLColumns", stmt, false,
          {QV_TABLE3(c, cl, s, sl, t, tl), CatText{"szColumnName", col, coll, "cbColumnName"}});
}

void QVPrntSQLColumnsW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s,
                       SQLSMALLINT sl, SQLWCHAR* t, SQLSMALLINT tl, SQLWCHAR* col, SQLSMALLINT coll) {
  // Wide form of SQLColumns.
  catalog(phase, rc, "SQLColumnsW", stmt, true,
          {QV_TABLE3(c, cl, s, sl, t, tl), CatText{"szColumnName", col, coll, "cbColumnName"}});
}

void QVPrntSQLStatistics(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s,
                         SQLSMALLINT sl, SQLCHAR* t, SQLSMALLINT tl, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  // Narrow texts; the options follow through statistics().
  statistics(phase, rc, "SQLStatistics", stmt, false, c, cl, s, sl, t, tl, unique, accuracy);
}

void QVPrntSQLStatisticsW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s,
                          SQLSMALLINT sl, SQLWCHAR* t, SQLSMALLINT tl, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  // Wide texts with the same options.
  statistics(phase, rc, "SQLStatisticsW", stmt, true, c, cl, s, sl, t, tl, unique, accuracy);
}

void QVPrntSQLSpecialColumns(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT colType, SQLCHAR* c,
                             SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl, SQLCHAR* t, SQLSMALLINT tl,
                             SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  // Narrow texts inside the fColType and scope lines.
  specialColumns(phase, rc, "SQLSpecialColumns", stmt, false, colType, c, cl, s, sl, t, tl, scope, nullable);
}

void QVPrntSQLSpecialColumnsW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLUSMALLINT colType, SQLWCHAR* c,
                              SQLSMALLINT cl, SQLWCHAR* s, SQLSMALLINT sl, SQLWCHAR* t, SQLSMALLINT tl,
                              SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  // Wide texts inside the same option lines.
  specialColumns(phase, rc, "SQLSpecialColumnsW", stmt, true, colType, c, cl, s, sl, t, tl, scope, nullable);
}

void QVPrntSQLPrimaryKeys(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s,
                          SQLSMALLINT sl, SQLCHAR* t, SQLSMALLINT tl) {
  // Only the three table-name parts.
  catalog(phase, rc, "SQLPrimaryKeys", stmt, false, {QV_TABLE3(c, cl, s, sl, t, tl)});
}

void QVPrntSQLPrimaryKeysW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s,
                           SQLSMALLINT sl, SQLWCHAR* t, SQLSMALLINT tl) {
  // Wide form of SQLPrimaryKeys.
  catalog(phase, rc, "SQLPrimaryKeysW", stmt, true, {QV_TABLE3(c, cl, s, sl, t, tl)});
}

// Expands to a whole brace list that uses the parameter names pkc to fktl, so it compiles only
// inside functions whose parameters have those exact names. It writes the primary-key table parts
// first, then the foreign-key ones.
#define QV_FKEYS                                                                                         \
  {CatText{"szPkQualifier", pkc, pkcl, "cbPkQualifier"}, CatText{"szPkOwner", pks, pksl, "cbPkOwner"},   \
   CatText{"szPkTableName", pkt, pktl, "cbPkTableName"}, CatText{"szFkQualifier", fkc, fkcl, "cbFkQualifier"}, \
   CatText{"szFkOwner", fks, fksl, "cbFkOwner"}, CatText{"szFkTableName", fkt, fktl, "cbFkTableName"}}

void QVPrntSQLForeignKeys(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* pkc, SQLSMALLINT pkcl, SQLCHAR* pks,
                          SQLSMALLINT pksl, SQLCHAR* pkt, SQLSMALLINT pktl, SQLCHAR* fkc, SQLSMALLINT fkcl,
                          SQLCHAR* fks, SQLSMALLINT fksl, SQLCHAR* fkt, SQLSMALLINT fktl) {
  // The six names as narrow texts.
  catalog(phase, rc, "SQLForeignKeys", stmt, false, QV_FKEYS);
}

void QVPrntSQLForeignKeysW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* pkc, SQLSMALLINT pkcl, SQLWCHAR* pks,
                           SQLSMALLINT pksl, SQLWCHAR* pkt, SQLSMALLINT pktl, SQLWCHAR* fkc, SQLSMALLINT fkcl,
                           SQLWCHAR* fks, SQLSMALLINT fksl, SQLWCHAR* fkt, SQLSMALLINT fktl) {
  // The six names as wide texts.
  catalog(phase, rc, "SQLForeignKeysW", stmt, true, QV_FKEYS);
}

// Uses the enclosing function's c, cl, s, sl, p and pl, and leaves the outer braces to the caller
// so that more texts can follow.
#define QV_PROC3                                                                                          \
  CatText{"szProcQualifier", c, cl, "cbProcQualifier"}, CatText{"szProcOwner", s, sl, "cbProcOwner"}, \
      CatText{"szProcName", p, pl, "cbProcName"}

void QVPrntSQLProcedures(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s,
                         SQLSMALLINT sl, SQLCHAR* p, SQLSMALLINT pl) {
  // The three procedure-name parts alone.
  catalog(phase, rc, "SQLProcedures", stmt, false, {QV_PROC3});
}

void QVPrntSQLProceduresW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s,
                          SQLSMALLINT sl, SQLWCHAR* p, SQLSMALLINT pl) {
  // Wide form of SQLProcedures.
  catalog(phase, rc, "SQLProceduresW", stmt, true, {QV_PROC3});
}

void QVPrntSQLProcedureColumns(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s,
                               SQLSMALLINT sl, SQLCHAR* p, SQLSMALLINT pl, SQLCHAR* col, SQLSMALLINT coll) {
  // The procedure name followed by the column name.
  catalog(phase, rc, "SQLProcedureColumns", stmt, false,
          {QV_PROC3, CatText{"szColumnName", col, coll, "cbColumnName"}});
}

void QVPrntSQLProcedureColumnsW(int phase, SQLRETURN rc, SQLHSTMT stmt, SQLWCHAR* c, SQLSMALLINT cl, SQLWCHAR* s,
                                SQLSMALLINT sl, SQLWCHAR* p, SQLSMALLINT pl, SQLWCHAR* col, SQLSMALLINT coll) {
  // Wide form of SQLProcedureColumns.
  catalog(phase, rc, "SQLProcedureColumnsW", stmt, true,
          {QV_PROC3, CatText{"szColumnName", col, coll, "cbColumnName"}});
}

// ---- Diagnostic functions ----

void QVPrntSQLGetDiagRec(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE h, SQLSMALLINT record,
                         SQLCHAR* sqlState, SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT messageSize,
                         SQLSMALLINT* messageLength) {
  // The narrow form: state and message are read as bytes.
  diagRec(phase, rc, "SQLGetDiagRec", false, handleType, h, record, sqlState, native, message, messageSize,
          messageLength);
}

void QVPrntSQLGetDiagRecW(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE h, SQLSMALLINT record,
                          SQLWCHAR* sqlState, SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT messageSize,
                          SQLSMALLINT* messageLength) {
  // The wide form: state and message are read as SQLWCHAR units.
  diagRec(phase, rc, "SQLGetDiagRecW", true, handleType, h, record, sqlState, native, message, messageSize,
          messageLength);
}

namespace {

// The field value itself is never shown. At exit the string length is written only when the
// pointer is non-null and the result is success or SQL_NO_DATA; unlike diagRec, a failure lists no
// diagnostics.
void diagField(int phase, SQLRETURN rc, const char* fn, SQLSMALLINT handleType, SQLHANDLE h, SQLSMALLINT record,
               SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength) {
  if (phase == 1) {
    enter(fn, Head::Blank);
    PRNT("\tHandleType=%d", static_cast<int>(handleType));
    handle("Handle", h);
    PRNT("\tRecNumber=%d", static_cast<int>(record));
    PRNT("\tDiagIdentifier=%d", static_cast<int>(identifier));
    handle("DiagInfoPtr", info);
    PRNT("\tBufferLength=%d", static_cast<int>(bufferLength));
    handle("StringLengthPtr", stringLength);
  } else if (phase == 2) {
    leave(fn, rc);
    if ((succeeded(rc) || rc == SQL_NO_DATA) && stringLength != nullptr)
      PRNT("\t*StringLengthPtr=%d", static_cast<int>(*stringLength));
  }
}

}  // namespace

void QVPrntSQLGetDiagField(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE h, SQLSMALLINT record,
                           SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                           SQLSMALLINT* stringLength) {
  // The narrow and wide forms differ only in the name written.
  diagField(phase, rc, "SQLGetDiagField", handleType, h, record, identifier, info, bufferLength, stringLength);
}

void QVPrntSQLGetDiagFieldW(int phase, SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE h, SQLSMALLINT record,
                            SQLSMALLINT identifier, SQLPOINTER info, SQLSMALLINT bufferLength,
                            SQLSMALLINT* stringLength) {
  // The wide form writes exactly the same lines.
  diagField(phase, rc, "SQLGetDiagFieldW", handleType, h, record, identifier, info, bufferLength, stringLength);
}

// The outputs are always read as wide. A failure lists the errors of the connection and statement
// only; henv is traced at entry but not passed to QvTraceErrors.
void QVPrntSQLErrorW(int phase, SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* sqlState,
                     SQLINTEGER* native, SQLWCHAR* message, SQLSMALLINT messageSize, SQLSMALLINT* messageLength) {
  if (phase == 1) {
    enter("SQLErrorW", Head::Blank);
    handle("henv", env);
    handle("hdbc", dbc);
    handle("hstmt", stmt);
    handle("szSqlState", sqlState);
    handle("pfNativeError", native);
    handle("wszErrorMsg", message);
    PRNT("   cbErrorMsgMax=%d", static_cast<int>(messageSize));
    handle("pcbErrorMsg", messageLength);
  } else if (phase == 2) {
    leave("SQLErrorW", rc);
    if (succeeded(rc) || rc == SQL_NO_DATA)
      diagOutputs(true, sqlState, native, message, messageSize, messageLength);
    else
      QvTraceErrors(nullptr, dbc, stmt);
  }
}
