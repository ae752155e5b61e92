// The natives of jdbc.sql.cli.qvclistmt behind prepared and callable
// statements: prepare, the parameter records the Java values wait in, their
// binding at each execution, and the output values read back.
#include <cstring>
#include <cwchar>
#include <string>

#include "src/jdbc/QVCLIStmtImpl.h"
#include "src/jdbc/qvjni.h"
#include "src/jdbc/qvjtypes.h"
#include "src/jdbc/qvnatives.h"
#include "src/jdbc/qvparam.h"
#include "src/jdbc/qvprint.h"
#include "src/odbc/lmoinit.h"
#include "src/odbc/odbcwide.h"
#include "src/runtime/gutrace.h"

namespace {

// Source name that TR_TRACE writes on this file's trace lines.
constexpr const char* kSrc = "src/QVCLIParam";

// The most markers a statement can have: its count is a 16-bit number.
constexpr int64_t kMaxParams = INT16_MAX;

// The array's own length sits in a header just before its first record.
struct ParamHeader {
  // Number of records after the header. QvjNewParamArray sets it, and QvjParamCount and
  // QvjFreeParamArray read it back.
  int64_t count;
  int64_t reserved;
};
// The first record starts right after the header, so the header's size must be a multiple of
// ParamData's alignment or that record would be misaligned.
static_assert(sizeof(ParamHeader) % alignof(ParamData) == 0);

// Steps back one header from the first record to the block AllocItem returned. It is valid only
// for arrays made by QvjNewParamArray. The const_cast lets QvjParamCount read the count through a
// const pointer.
ParamHeader* headerOf(const ParamData* array) {
  return reinterpret_cast<ParamHeader*>(const_cast<ParamData*>(array)) - 1;
}

// Parameter indexes are 1-based as in JDBC, so record 1 is array[0] and record n is array[n - 1];
// callers check n against the count first.
ParamData* record(ParamData* array, int32_t n) { return &array[n - 1]; }

// The buffer a value of `sqlType` takes (`bytes`: the input's own octets
// for strings and binary values); -1 for a type the records do not take.
int64_t bufferSize(int16_t sqlType, int32_t direction, size_t bytes) {
  // Output text gets a fixed buffer because no value is known before execution. Input text and
  // binary take exactly the octets handed in, terminator included for text. For example, setString
  // of "ab" passes (2 + 1) * sizeof(wchar_t), which is 12 bytes when wchar_t is 4 bytes.
  const bool out = direction == kQvjParamOutput;
  switch (sqlType) {
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WCHAR:
      return out ? kQvjWideOutBytes : static_cast<int64_t>(bytes);
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
      return out ? kQvjCharOutBytes : static_cast<int64_t>(bytes);
    case SQL_LONGVARBINARY:
    case SQL_VARBINARY:
    case SQL_BINARY:
      // For output, bytes is 0, so a binary output would get an empty buffer; setParam refuses
      // that case before asking.
      return static_cast<int64_t>(bytes);
    // Eight bytes, though setParam copies only a 4-byte SQLINTEGER into it.
    case SQL_INTEGER: return 8;
    case SQL_SMALLINT: return 2;
    case SQL_REAL: return 4;
    case SQL_DOUBLE: return 8;
    case SQL_DATE:
    case SQL_TYPE_DATE: return sizeof(DATE_STRUCT);
    case SQL_TIME:
    case SQL_TYPE_TIME: return sizeof(TIME_STRUCT);
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return sizeof(TIMESTAMP_STRUCT);
    // The -1 makes setParam answer UnsupportedType.
    default: return -1;
  }
}

// The ODBC 2 code a record keeps for the ODBC 3 date and time types.
int16_t storedType(int16_t sqlType) {
  // A record therefore holds one code per date or time kind, whichever of the two forms the caller
  // passed; Execute binds that code and getParamType maps it.
  switch (sqlType) {
    case SQL_TYPE_DATE: return SQL_DATE;
    case SQL_TYPE_TIME: return SQL_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_TIMESTAMP;
    default: return sqlType;
  }
}

bool isBinary(int16_t sqlType) {
  return sqlType == SQL_LONGVARBINARY || sqlType == SQL_VARBINARY || sqlType == SQL_BINARY;
}
bool isWideText(int16_t sqlType) {
  return sqlType == SQL_WLONGVARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR;
}
bool isText(int16_t sqlType) {
  return isWideText(sqlType) || sqlType == SQL_LONGVARCHAR || sqlType == SQL_CHAR || sqlType == SQL_VARCHAR;
}

}  // namespace

// ---- The records ----

ParamData* QvjNewParamArray(int64_t count) {
  // A count outside 1..INT16_MAX gives nullptr, as a failed allocation does; GetParamArray never
  // asks for 0.
  if (count < 1 || count > kMaxParams) return nullptr;
  // One block holds the header followed by count records. For 3 records that is
  // sizeof(ParamHeader) + 3 * sizeof(ParamData) bytes.
  void* block = AllocItem(sizeof(ParamHeader) + static_cast<size_t>(count) * sizeof(ParamData));
  if (block == nullptr) return nullptr;
  auto* header = static_cast<ParamHeader*>(block);
  header->count = count;
  // Callers get the address past the header, so reaching the count or freeing the block always
  // goes back through headerOf.
  return reinterpret_cast<ParamData*>(header + 1);
}

// A null array counts as 0 records, so the loops built on this run no times.
int64_t QvjParamCount(const ParamData* array) { return array != nullptr ? headerOf(array)->count : 0; }

void QvjFreeParamArray(ParamData* array) {
  if (array == nullptr) return;
  // Each record's value buffer goes first, then the one block holding the header and the records.
  for (int64_t i = QvjParamCount(array); i > 0; --i) {
    FreeItem(array[i - 1].data);
    array[i - 1].data = nullptr;
  }
  FreeItem(headerOf(array));
}

bool allocParam(ParamData* array, int32_t n, int16_t sqlType, int32_t size) {
  ParamData* p = record(array, n);
  // A record that already has a buffer of exactly this size keeps it, so setting the same
  // parameter again with a value of the same size allocates nothing.
  if (p->data == nullptr || p->size != size) {
    void* block = AllocItem(static_cast<size_t>(size));
    if (block == nullptr) return false;
    // The old buffer is freed only once the new one exists, so a failed allocation leaves the
    // record's buffer and size as they were.
    FreeItem(p->data);
    p->data = block;
    p->size = size;
  }
  p->sqlType = sqlType;
  // Clears a SQL_NULL_DATA left by setNullParam. For input text and binary, setParam then
  // overwrites it with the length.
  p->indicator = 0;
  return true;
}

QvjParamSet setParam(ParamData* array, int32_t n, int16_t sqlType, int16_t cType, const void* value, size_t bytes,
                     int32_t direction) {
  // Fills record n for one direction: type stored, buffer sized and allocated, and for input the
  // value copied and the indicator set. A refusal comes back as a QvjParamSet code for the caller
  // to throw; nothing is thrown here.
  const int16_t type = storedType(sqlType);
  // Refused before sizing, since an output binary record would get a 0-byte buffer.
  if (direction == kQvjParamOutput && isBinary(type)) return QvjParamSet::BinaryOutput;
  const int64_t size = bufferSize(type, direction, bytes);
  if (size < 0) return QvjParamSet::UnsupportedType;
  // The record's size field is 32-bit, so a larger value is reported as a memory failure.
  if (size > INT32_MAX) return QvjParamSet::NoMemory;
  if (!allocParam(array, n, type, static_cast<int32_t>(size))) return QvjParamSet::NoMemory;
  ParamData* p = record(array, n);
  p->cType = cType;
  p->direction = direction;
  // An output record stops here with indicator 0; its buffer waits for the driver to fill it
  // during execution.
  if (direction != kQvjParamInput) return QvjParamSet::Ok;
  if (isText(type)) {
    // The text with its terminator. Its length is the text's own, not the
    // terminator's to find: a Java string may hold U+0000.
    if (size > 0 && value != nullptr) std::memcpy(p->data, value, static_cast<size_t>(size));
    // The indicator is the octet length without the terminator. For "ab" as wide text with 4-byte
    // wchar_t, that is 12 - 4 = 8; for 8-bit text the terminator is one byte.
    const int64_t terminator = cType == SQL_C_WCHAR ? static_cast<int64_t>(sizeof(wchar_t)) : 1;
    // A size no larger than the terminator, such as an empty string, gives 0.
    p->indicator = static_cast<SQLLEN>(size > terminator ? size - terminator : 0);
  } else if (isBinary(type)) {
    if (size > 0 && value != nullptr) std::memcpy(p->data, value, static_cast<size_t>(size));
    // Binary values have no terminator, so the indicator is the full octet count.
    p->indicator = static_cast<SQLLEN>(size);
  } else if (value != nullptr) {
    // A 32-bit integer goes into the first four of its eight bytes.
    std::memcpy(p->data, value, type == SQL_INTEGER ? sizeof(SQLINTEGER) : static_cast<size_t>(size));
  }
  return QvjParamSet::Ok;
}

// Marks record n as a NULL input without freeing its buffer. The CHAR/VARCHAR pair gives the bind
// valid types, and SQL_NULL_DATA makes Execute bind the record even when it holds no buffer.
void setNullParam(ParamData* array, int32_t n) {
  ParamData* p = record(array, n);
  p->sqlType = SQL_VARCHAR;
  p->cType = SQL_C_CHAR;
  // With size 0, the next allocParam for any non-empty value allocates a new buffer and frees the
  // kept one.
  p->size = 0;
  p->indicator = SQL_NULL_DATA;
  p->direction = kQvjParamInput;
}

// ---- The Java object's records ----

namespace {

ParamData* arrayOf(JNIEnv* env, jobject obj) {
  // The Java object stores the records' address as a long; 0 reads back as nullptr.
  return reinterpret_cast<ParamData*>(static_cast<intptr_t>(QvjStmtParamArray(env, obj)));
}

// The 16-bit count the natives compare indexes with.
int16_t numParams16(JNIEnv* env, jobject obj) { return static_cast<int16_t>(QvjStmtNumParams(env, obj)); }

// The object's records and parameter n's; NULL after an exception was set
// pending for it.
ParamData* paramRecords(JNIEnv* env, jobject obj, jint index) {
  // The index is checked against the object's count before any records are found or made.
  if (!CheckParamIndex(env, obj, index)) return nullptr;
  bool failed = false;
  ParamData* array = GetParamArray(env, obj, &failed);
  // Once CheckParamIndex has passed, the count is at least 1, so a null array here comes from a
  // failed allocation.
  if (array == nullptr) {
    QvjThrowOwn(env, "S1001", "Memory allocation failure");
    return nullptr;
  }
  // The records were made for another count than the object now holds.
  if (index > QvjParamCount(array)) {
    QvSignalError(env, L" Invalid Parameter Index ", L"", 0);
    return nullptr;
  }
  return array;
}

// A refusal of setParam as an exception.
void refused(JNIEnv* env, QvjParamSet result, int16_t sqlType, const char* name) {
  // Turns a refusal into an exception: NoMemory becomes S1001. The rest become S1004, with text
  // naming the caller and the SQL type number, ending "cannot be an output parameter" or "is not
  // supported".
  TR_TRACE(kSrc, htrJDBC, 2, "setParam error fails");
  if (result == QvjParamSet::NoMemory) {
    QvjThrowOwn(env, "S1001", "Memory allocation failure");
    return;
  }
  const std::string text = std::string("Invalid SQL data type - ") + name + ": SQL type " +
                           std::to_string(sqlType) +
                           (result == QvjParamSet::BinaryOutput ? " cannot be an output parameter" : " is not supported");
  QvjThrowOwn(env, "S1004", text.c_str());
}

// RegisterInputParam: index check, records, the value put in.
void registerInput(JNIEnv* env, jobject obj, jint index, int16_t cType, int16_t sqlType, const void* value,
                   size_t bytes, const char* name) {
  // The exit trace is written only on success, so an entry line with no exit line marks a refused
  // or failed call.
  if (JDBCTrace != 0) QVPrntRegisterInputParam(kQvPrntEntry, 0, name, index, cType, sqlType, value);
  ParamData* array = paramRecords(env, obj, index);
  if (array == nullptr) return;
  // Input values are copied into the record, so the caller's value need not outlive this call.
  const QvjParamSet r = setParam(array, index, sqlType, cType, value, bytes, kQvjParamInput);
  if (r != QvjParamSet::Ok) {
    refused(env, r, sqlType, name);
    return;
  }
  if (JDBCTrace != 0) QVPrntRegisterInputParam(kQvPrntExit, 0, name, index, cType, sqlType, value);
}

// Throws java/lang/IllegalArgumentException with `text`.
void illegalArgument(JNIEnv* env, const char* text) {
  jclass cls = env->FindClass("java/lang/IllegalArgumentException");
  // FatalError does not return, so ThrowNew is never reached with a null class.
  if (cls == nullptr) env->FatalError("Unable to find 'java/lang/IllegalArgumentException'");
  env->ThrowNew(cls, text);
  // Only the local class reference is dropped; the thrown exception stays pending for the Java
  // caller.
  env->DeleteLocalRef(cls);
}

// The record of an output parameter being read: NULL after an exception.
ParamData* outRecord(JNIEnv* env, jobject obj, jint index) {
  ParamData* array = paramRecords(env, obj, index);
  // paramRecords has already checked the index against both the object's count and the records'
  // count, so index - 1 is in range.
  return array != nullptr ? &array[index - 1] : nullptr;
}

// A numeric output value: 0 for NULL, for no value, or for a buffer too
// small for the getter's type.
template <class T>
T paramNumber(JNIEnv* env, jobject obj, jint index, bool* ok) {
  *ok = false;
  ParamData* p = outRecord(env, obj, index);
  // ok stays false only when no record could be reached and an exception is pending; the getters
  // then skip their exit trace.
  if (p == nullptr) return T{};
  *ok = true;
  const bool null = p->indicator == SQL_NULL_DATA;
  // The was-null flag is set on every read that reaches a record, so it always describes the last
  // getter called.
  QvjSetParamWasNull(env, obj, null ? 1 : 0);
  T value{};
  // The size check keeps the read inside the buffer. For example, getParamDouble on a SMALLINT
  // record (2 bytes) returns 0 rather than reading 8 bytes. Only the first sizeof(T) bytes are
  // read, so getParamInt on an 8-byte INTEGER record takes the 4 the value was written to.
  if (!null && p->data != nullptr && p->size >= static_cast<int32_t>(sizeof(T))) std::memcpy(&value, p->data, sizeof(T));
  return value;
}

// A date or time output value as an int array; null for NULL.
template <class Struct, int Fields>
jintArray paramDateTime(JNIEnv* env, jobject obj, jint index, const char* name, void (*fields)(const Struct&, jint*),
                        void (*print)(int, long, long, const Struct*)) {
  // Fields is the length of the int array, and `fields` spreads the struct's members into it.
  if (JDBCTrace != 0) print(kQvPrntEntry, 0, index, nullptr);
  ParamData* p = outRecord(env, obj, index);
  if (p == nullptr) return nullptr;
  if (p->indicator == SQL_NULL_DATA) {
    if (JDBCTrace != 0) print(kQvPrntExit, 0, index, nullptr);
    return nullptr;
  }
  // A record too small for the struct, such as a date getter on a SMALLINT record, is reported
  // with SQLSTATE 22000 and the getter's name.
  if (p->data == nullptr || p->size < static_cast<int32_t>(sizeof(Struct))) {
    const std::string text = std::string("Unsupported format for ") + name;
    wchar_t wide[64];
    // %s converts the narrow text to wide. The longest text, for getParamTimestamp, is about 40
    // characters, well under the 64 the buffer holds.
    std::swprintf(wide, 64, L"%s", text.c_str());
    QvSignalError(env, wide, L"22000", 0);
    return nullptr;
  }
  Struct value{};
  // The struct is copied into a local before its fields are read, so the buffer's alignment does
  // not matter.
  std::memcpy(&value, p->data, sizeof value);
  jint out[Fields];
  fields(value, out);
  jintArray array = env->NewIntArray(Fields);
  // A null array from NewIntArray leaves the VM's exception pending, and the getter returns null.
  if (array == nullptr) return nullptr;
  env->SetIntArrayRegion(array, 0, Fields, out);
  if (JDBCTrace != 0) print(kQvPrntExit, 0, index, &value);
  return array;
}

}  // namespace

bool CheckParamIndex(JNIEnv* env, jobject obj, jint index) {
  // Valid JDBC indexes run from 1 to the marker count. With no markers, every index is refused.
  if (index >= 1 && index <= numParams16(env, obj)) return true;
  QvSignalError(env, L" Invalid Parameter Index ", L"", 0);
  return false;
}

// Records are made on first use and their address stored on the object, so later calls find the
// same array. A statement with no markers gets nullptr with failed left false; failed is set only
// when QvjNewParamArray gives nothing.
ParamData* GetParamArray(JNIEnv* env, jobject obj, bool* failed) {
  *failed = false;
  if (ParamData* array = arrayOf(env, obj); array != nullptr) return array;
  const jlong count = QvjStmtNumParams(env, obj);
  // A statement without markers needs no records, and Execute then binds nothing.
  if (count == 0) return nullptr;
  ParamData* array = QvjNewParamArray(count);
  if (array == nullptr) {
    logErrorMsgStmt(nullptr, obj, "Failed to allocate storage for parameter array", SQL_ERROR, nullptr, 2);
    *failed = true;
    return nullptr;
  }
  QvjSetStmtParamArray(env, obj, static_cast<jlong>(reinterpret_cast<intptr_t>(array)));
  return array;
}

void QvjReleaseParams(JNIEnv* env, jobject obj) {
  // The field is zeroed after the free, so a later GetParamArray makes new records for the current
  // count instead of using freed memory.
  QvjFreeParamArray(arrayOf(env, obj));
  QvjSetStmtParamArray(env, obj, 0);
}

// ---- Natives ----

namespace {

// clearParameters: the statement lets go of the records' buffers before
// they are freed.
void clearParameters(JNIEnv* env, jobject obj) {
  if (JDBCTrace != 0) QVPrntclearParameters(kQvPrntEntry, 0);
  SQLHSTMT hstmt = QvjStmtHandle(env, obj);
  // Records are freed only when there is a statement handle to reset and the statement has
  // markers; otherwise only the field is left as it is.
  if (hstmt != nullptr && numParams16(env, obj) != 0) {
    if (ParamData* array = arrayOf(env, obj); array != nullptr) {
      const SQLRETURN rc = QvjCall([&] { return lmoSQLFreeStmt(hstmt, SQL_RESET_PARAMS); });
      // If the reset fails, the records and the stored address are both kept, since the driver may
      // still point into the buffers.
      if (!QvCheckResultStmt(env, obj, rc, "clearParameters")) return;
      QvjFreeParamArray(array);
    }
    // The field is cleared once the records are gone, so GetParamArray makes fresh ones at the
    // next use.
    QvjSetStmtParamArray(env, obj, 0);
  }
  if (JDBCTrace != 0) QVPrntclearParameters(kQvPrntExit, 0);
}

}  // namespace

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_doPrepareQuery(JNIEnv* env, jobject obj, jstring jsql,
                                                                 jboolean keep) {
  QvjGuardVoid(env, [&] {
    constexpr const char* kName = "doPrepareQuery";
    if (JDBCTrace != 0) QVPrntdoPrepareQuery(kQvPrntEntry, 0, nullptr);
    if (jsql == nullptr) {
      // A null SQL text is reported through QvCheckErrorStmt as SQL_ERROR, and nothing is prepared
      // or dropped.
      QvCheckErrorStmt(env, obj, SQL_ERROR, kName);
      return;
    }
    // Any length: the ODBC layer takes the text whole.
    QvjWholeString sql;
    if (!sql.take(env, jsql, kName, "SQL text")) return;
    if (JDBCTrace != 0) QVPrntdoPrepareQuery(kQvPrntStrings, 0, sql.get());
    // The local transaction is started before the old statement is dropped; on failure, the old
    // statement stays as it was.
    if (!QvjStmtStartLocalTran(env, obj)) return;

    // The statement prepared before goes with its bindings; the records
    // stay for a prepare that keeps them.
    if (SQLHSTMT old = QvjStmtHandle(env, obj); old != nullptr) {
      const SQLRETURN rc = QvjCall([&] { return lmoSQLFreeStmt(old, SQL_DROP); });
      // The handle field is cleared before the result is checked, so the object never keeps a
      // handle that was dropped, even when the check throws.
      QvjSetStmtHandle(env, obj, nullptr);
      if (!QvCheckResultStmt(env, obj, rc, kName)) return;
    }
    SQLHSTMT hstmt = nullptr;
    SQLRETURN rc = SQL_SUCCESS;
    if (!QvjAllocStmt(env, obj, kName, &hstmt, &rc)) return;
    // Without keep, the old records go before the new text is prepared; with keep, they stay and
    // must fit the new statement.
    if (keep == JNI_FALSE) {
      clearParameters(env, obj);
      if (env->ExceptionCheck()) return;
    }
    rc = QvjCall([&] { return lmoSQLPrepareW(hstmt, sql.get(), SQL_NTS); });
    // The marker count is asked for only after a successful prepare, since it describes the
    // prepared statement.
    if (!QvCheckResultStmt(env, obj, rc, kName)) return;
    SQLSMALLINT count = 0;
    QvjCall([&] { return lmoSQLNumParams(hstmt, &count); });
    if (keep != JNI_FALSE) {
      // Kept records line up index for index only when the new statement has exactly the old
      // number of markers; any other count is refused.
      if (count != QvjStmtNumParams(env, obj)) {
        QvCheckErrorStmt(env, obj, SQL_ERROR, "Argument count mismatch in prepare");
        return;
      }
    } else {
      // clearParameters freed the records of the old count (a record left
      // by a statement without markers goes too).
      QvjReleaseParams(env, obj);
      // The new count sizes the records that GetParamArray makes at the next set or execute.
      QvjSetStmtNumParams(env, obj, count);
    }
    if (JDBCTrace != 0) QVPrntdoPrepareQuery(kQvPrntExit, 0, sql.get());
  });
}

QV_EXPORT jboolean JNICALL Java_jdbc_sql_cli_qvclistmt_Execute__(JNIEnv* env, jobject obj) {
  return QvjGuard(env, jboolean{JNI_FALSE}, [&]() -> jboolean {
    SQLHSTMT hstmt = QvjStmtHandle(env, obj);
    const int16_t count = numParams16(env, obj);
    if (!QvjStmtStartLocalTran(env, obj)) return JNI_FALSE;
    bool failed = false;
    // Records are made here if none exist yet. failed is true only for an allocation failure; no
    // markers give nullptr with failed false, and the loop below then runs no times.
    ParamData* array = GetParamArray(env, obj, &failed);
    if (failed) {
      QvjThrowOwn(env, "S1001", "Memory allocation failure");
      return JNI_FALSE;
    }
    // Earlier bindings are dropped before the current records are bound, because a record may have
    // a new buffer since the last execution.
    SQLRETURN rc = QvjCall([&] { return lmoSQLFreeStmt(hstmt, SQL_RESET_PARAMS); });
    if (!QvCheckResultStmt(env, obj, rc, "Execute (RESET PARAMETERS)")) return JNI_FALSE;
    const int64_t records = QvjParamCount(array);
    // The loop stops at the smaller of the marker count and the record count, so records made for
    // another count are never read past their end.
    for (int32_t n = 1; n <= count && n <= records; ++n) {
      ParamData& p = array[n - 1];
      // A record with no buffer is bound only when it was set to NULL; records never given a value
      // are not bound.
      if (p.data == nullptr && p.indicator != SQL_NULL_DATA) continue;
      const bool out = p.direction == kQvjParamOutput;
      rc = QvjCall([&] {
        // The driver reads input from, and writes output and its length into, p.data and
        // p.indicator, so these records must stay alive until the next reset.
        return lmoSQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(n), out ? SQL_PARAM_OUTPUT : SQL_PARAM_INPUT,
                                   static_cast<SQLSMALLINT>(p.cType), static_cast<SQLSMALLINT>(p.sqlType), 0, 0,
                                   p.data, p.size, &p.indicator);
      });
      if (!QvCheckResultStmt(env, obj, rc, out ? "Execute (OUT PARM)" : "Execute (IN PARM)")) return JNI_FALSE;
    }
    rc = QvjExecuted(hstmt, QvjCall([&] { return lmoSQLExecute(hstmt); }));
    if (!QvCheckResultStmt(env, obj, rc, "Execute")) return JNI_FALSE;
    SQLSMALLINT columns = 0;
    rc = QvjCall([&] { return lmoSQLNumResultCols(hstmt, &columns); });
    if (!QvCheckResultStmt(env, obj, rc, "Execute")) return JNI_FALSE;
    // Reports whether the execution left a result set: true for one or more result columns, false
    // otherwise.
    return columns > 0 ? JNI_TRUE : JNI_FALSE;
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setInt(JNIEnv* env, jobject obj, jint index, jint value) {
  QvjGuardVoid(env, [&] {
    // The value is copied into a SQLINTEGER, so setParam copies exactly the 4 bytes the
    // SQL_C_SLONG bind reads.
    const SQLINTEGER v = value;
    registerInput(env, obj, index, SQL_C_SLONG, SQL_INTEGER, &v, sizeof v, "setInt");
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setShort(JNIEnv* env, jobject obj, jint index, jshort value) {
  QvjGuardVoid(env, [&] {
    const SQLSMALLINT v = value;
    registerInput(env, obj, index, SQL_C_SHORT, SQL_SMALLINT, &v, sizeof v, "setShort");
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setFloat(JNIEnv* env, jobject obj, jint index, jfloat value) {
  QvjGuardVoid(env, [&] {
    const SQLREAL v = value;
    registerInput(env, obj, index, SQL_C_FLOAT, SQL_REAL, &v, sizeof v, "setFloat");
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setDouble(JNIEnv* env, jobject obj, jint index, jdouble value) {
  QvjGuardVoid(env, [&] {
    const SQLDOUBLE v = value;
    registerInput(env, obj, index, SQL_C_DOUBLE, SQL_DOUBLE, &v, sizeof v, "setDouble");
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setString(JNIEnv* env, jobject obj, jint index, jstring value) {
  QvjGuardVoid(env, [&] {
    constexpr const char* kName = "setString";
    if (value == nullptr) {
      illegalArgument(env, "string must be specified");
      return;
    }
    // Any length, U+0000 included.
    QvjWholeString text;
    if (!text.take(env, value, kName, "string")) return;
    // The octet count includes the terminator (chars() + 1 wide characters), which setParam then
    // subtracts for the indicator.
    registerInput(env, obj, index, SQL_C_WCHAR, SQL_WVARCHAR, text.get(), (text.chars() + 1) * sizeof(wchar_t),
                  kName);
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setBytes(JNIEnv* env, jobject obj, jint index, jbyteArray value) {
  QvjGuardVoid(env, [&] {
    constexpr const char* kName = "setBytes";
    if (value == nullptr) {
      illegalArgument(env, "byte array must be specified");
      return;
    }
    const jsize length = env->GetArrayLength(value);
    if (env->ExceptionCheck()) return;
    // An empty array still gets a block, so registerInput always gets a copy to read from.
    void* copy = AllocItem(static_cast<size_t>(length > 0 ? length : 0));
    if (copy == nullptr) {
      QvjThrowOwn(env, "S1001", "Memory allocation failure");
      return;
    }
    if (length > 0) env->GetByteArrayRegion(value, 0, length, static_cast<jbyte*>(copy));
    // The value is registered only when the region copy raised no exception; the copy is freed
    // either way, since setParam keeps its own.
    if (!env->ExceptionCheck())
      registerInput(env, obj, index, SQL_C_BINARY, SQL_LONGVARBINARY, copy, static_cast<size_t>(length), kName);
    FreeItem(copy);
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setDate(JNIEnv* env, jobject obj, jint index, jint year, jint month,
                                                          jint day) {
  QvjGuardVoid(env, [&] {
    // The Java ints are truncated to the struct's 16-bit fields; nothing here checks their ranges.
    const DATE_STRUCT v{static_cast<SQLSMALLINT>(year), static_cast<SQLUSMALLINT>(month),
                        static_cast<SQLUSMALLINT>(day)};
    registerInput(env, obj, index, SQL_C_DATE, SQL_DATE, &v, sizeof v, "setDate");
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setTime(JNIEnv* env, jobject obj, jint index, jint hour,
                                                          jint minute, jint second) {
  QvjGuardVoid(env, [&] {
    const TIME_STRUCT v{static_cast<SQLUSMALLINT>(hour), static_cast<SQLUSMALLINT>(minute),
                        static_cast<SQLUSMALLINT>(second)};
    registerInput(env, obj, index, SQL_C_TIME, SQL_TIME, &v, sizeof v, "setTime");
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setTimestamp(JNIEnv* env, jobject obj, jint index, jint year,
                                                               jint month, jint day, jint hour, jint minute,
                                                               jint second, jint fraction) {
  QvjGuardVoid(env, [&] {
    // The fraction is nanoseconds, up to 999,999,999: all 32 bits of it.
    const TIMESTAMP_STRUCT v{static_cast<SQLSMALLINT>(year),    static_cast<SQLUSMALLINT>(month),
                             static_cast<SQLUSMALLINT>(day),    static_cast<SQLUSMALLINT>(hour),
                             static_cast<SQLUSMALLINT>(minute), static_cast<SQLUSMALLINT>(second),
                             static_cast<SQLUINTEGER>(static_cast<uint32_t>(fraction))};
    registerInput(env, obj, index, SQL_C_TIMESTAMP, SQL_TIMESTAMP, &v, sizeof v, "setTimestamp");
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_setNull(JNIEnv* env, jobject obj, jint index) {
  QvjGuardVoid(env, [&] {
    // paramRecords checks the index and makes the records if needed; setNullParam then marks the
    // record without allocating anything.
    if (ParamData* array = paramRecords(env, obj, index); array != nullptr) setNullParam(array, index);
  });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_clearParameters(JNIEnv* env, jobject obj) {
  QvjGuardVoid(env, [&] { clearParameters(env, obj); });
}

QV_EXPORT void JNICALL Java_jdbc_sql_cli_qvclistmt_registerOutParameter(JNIEnv* env, jobject obj, jint index,
                                                                       jint jdbcType, jint scale) {
  QvjGuardVoid(env, [&] {
    constexpr const char* kName = "registerOutParameter";
    if (JDBCTrace != 0) QVPrntregisterOutParameter(kQvPrntEntry, 0, index, jdbcType, scale);
    ParamData* array = paramRecords(env, obj, index);
    if (array == nullptr) return;
    int16_t cType = 0;
    // MapJdbcTypeToSql gives 0 for a JDBC type it does not map, and the call is then refused
    // before any record changes.
    int16_t sqlType = MapJdbcTypeToSql(jdbcType, &cType);
    if (sqlType == 0) {
      TR_TRACE(kSrc, htrJDBC, 2, "Unsupported JDBC %d type in parameter", static_cast<int>(jdbcType));
      QvCheckErrorStmt(env, obj, SQL_ERROR, kName);
      return;
    }
    // NUMERIC and DECIMAL values come back as 8-bit text. VARCHAR and
    // LONGVARCHAR map to wide SQL types with the default C type; their
    // buffers are sized for wide text, which is what the ODBC layer is
    // asked for, so that getParamString finds the value in the form the
    // record names.
    if (sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL) {
      sqlType = SQL_VARCHAR;
      cType = SQL_C_CHAR;
    } else if (cType == SQL_C_DEFAULT && isWideText(sqlType)) {
      cType = SQL_C_WCHAR;
    }
    // There is no value and a length of 0: output text gets a fixed buffer from bufferSize, and an
    // output binary is refused.
    const QvjParamSet r = setParam(array, index, sqlType, cType, nullptr, 0, kQvjParamOutput);
    if (r != QvjParamSet::Ok) {
      refused(env, r, sqlType, kName);
      return;
    }
    if (JDBCTrace != 0) QVPrntregisterOutParameter(kQvPrntExit, 0, index, jdbcType, scale);
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getParamInt(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jint{0}, [&]() -> jint {
    if (JDBCTrace != 0) QVPrntgetParamInt(kQvPrntEntry, 0, index);
    bool ok = false;
    const SQLINTEGER v = paramNumber<SQLINTEGER>(env, obj, index, &ok);
    // The exit trace appears only when a record was read; a pending exception leaves the returned
    // 0 unused.
    if (ok && JDBCTrace != 0) QVPrntgetParamInt(kQvPrntExit, v, index);
    return v;
  });
}

QV_EXPORT jshort JNICALL Java_jdbc_sql_cli_qvclistmt_getParamShort(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jshort{0}, [&]() -> jshort {
    if (JDBCTrace != 0) QVPrntgetParamShort(kQvPrntEntry, 0, index);
    bool ok = false;
    const SQLSMALLINT v = paramNumber<SQLSMALLINT>(env, obj, index, &ok);
    if (ok && JDBCTrace != 0) QVPrntgetParamShort(kQvPrntExit, v, index);
    return v;
  });
}

QV_EXPORT jfloat JNICALL Java_jdbc_sql_cli_qvclistmt_getParamFloat(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jfloat{0}, [&]() -> jfloat {
    if (JDBCTrace != 0) QVPrntgetParamFloat(kQvPrntEntry, 0, index);
    bool ok = false;
    const SQLREAL v = paramNumber<SQLREAL>(env, obj, index, &ok);
    if (ok && JDBCTrace != 0) QVPrntgetParamFloat(kQvPrntExit, v, index);
    return v;
  });
}

QV_EXPORT jdouble JNICALL Java_jdbc_sql_cli_qvclistmt_getParamDouble(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jdouble{0}, [&]() -> jdouble {
    if (JDBCTrace != 0) QVPrntgetParamDouble(kQvPrntEntry, 0, index);
    bool ok = false;
    const SQLDOUBLE v = paramNumber<SQLDOUBLE>(env, obj, index, &ok);
    if (ok && JDBCTrace != 0) QVPrntgetParamDouble(kQvPrntExit, v, index);
    return v;
  });
}

QV_EXPORT jstring JNICALL Java_jdbc_sql_cli_qvclistmt_getParamString(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jstring{nullptr}, [&]() -> jstring {
    if (JDBCTrace != 0) QVPrntgetParamString(kQvPrntEntry, 0, index, nullptr);
    ParamData* p = outRecord(env, obj, index);
    if (p == nullptr) return nullptr;
    if (p->indicator == SQL_NULL_DATA) {
      if (JDBCTrace != 0) QVPrntgetParamString(kQvPrntExit, 0, index, nullptr);
      return nullptr;
    }
    // A record with no buffer, such as one set by setNullParam and then filled by the driver,
    // reads as an empty text.
    const size_t size = p->data != nullptr && p->size > 0 ? static_cast<size_t>(p->size) : 0;
    if (p->cType == SQL_C_WCHAR) {
      // The text by the length the record holds (a Java string may hold
      // U+0000), within the buffer.
      const size_t room = size / sizeof(wchar_t);
      const auto* text = static_cast<const wchar_t*>(p->data);
      // One extra place holds a terminator, so the copy is terminated even when the driver filled
      // the whole buffer.
      QvjWideBuffer copy(room + 1);
      if (copy.failed()) {
        QvjThrowOwn(env, "S1001", "Memory allocation failure");
        return nullptr;
      }
      if (room > 0) std::wmemcpy(copy.get(), text, room);
      copy.get()[room] = L'\0';
      const size_t chars = QvjWidePieceChars(p->indicator, room, copy.get());
      jstring s = QvjNewStringOfChars(env, copy.get(), chars);
      if (s != nullptr && JDBCTrace != 0) QVPrntgetParamString(kQvPrntExit, 0, index, copy.get());
      return s;
    }
    if (p->cType == SQL_C_CHAR) {
      // 8-bit text, such as a NUMERIC or DECIMAL value registered as VARCHAR, is read up to its
      // first NUL and never past the buffer's size.
      std::string text(static_cast<const char*>(p->data != nullptr ? p->data : ""),
                       size > 0 ? strnlen(static_cast<const char*>(p->data), size) : 0);
      jstring s = QvCstrToJstr(env, text.c_str(), -1);
      if (s != nullptr && JDBCTrace != 0) {
        // The record shows the text handed back, in its wide form.
        std::wstring wide(text.size() + 1, L'\0');
        QvWidenText(text.c_str(), -3, wide.data(), static_cast<int32_t>(wide.size()));
        QVPrntgetParamString(kQvPrntExit, 0, index, wide.c_str());
      }
      return s;
    }
    // Any other C type, binary for example, has no string form here and is reported with SQLSTATE
    // 22000.
    QvSignalError(env, L"Unsupported format for getParamString", L"22000", 0);
    return nullptr;
  });
}

QV_EXPORT jbyteArray JNICALL Java_jdbc_sql_cli_qvclistmt_getParamBytes(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jbyteArray{nullptr}, [&]() -> jbyteArray {
    ParamData* p = outRecord(env, obj, index);
    if (p == nullptr || p->indicator == SQL_NULL_DATA) return nullptr;
    // What the buffer holds: never more than its size, nothing for another
    // negative indicator.
    SQLLEN n = p->indicator < 0 ? 0 : p->indicator;
    if (p->data == nullptr) n = 0;
    // The driver may report more than the buffer holds. With an indicator of 10 and a size of 8,
    // only 8 bytes are returned.
    if (n > p->size) n = p->size;
    jbyteArray a = env->NewByteArray(static_cast<jsize>(n));
    // A null array from NewByteArray leaves the VM's exception pending, and the getter returns
    // null.
    if (a == nullptr) return nullptr;
    if (n > 0) env->SetByteArrayRegion(a, 0, static_cast<jsize>(n), static_cast<const jbyte*>(p->data));
    return a;
  });
}

QV_EXPORT jintArray JNICALL Java_jdbc_sql_cli_qvclistmt_getParamDate(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jintArray{nullptr}, [&] {
    // The array has kQvjDateFields ints, filled by QvjDateFields from the record's DATE_STRUCT.
    return paramDateTime<DATE_STRUCT, kQvjDateFields>(env, obj, index, "getParamDate", QvjDateFields,
                                                      QVPrntgetParamDate);
  });
}

QV_EXPORT jintArray JNICALL Java_jdbc_sql_cli_qvclistmt_getParamTime(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jintArray{nullptr}, [&] {
    return paramDateTime<TIME_STRUCT, kQvjTimeFields>(env, obj, index, "getParamTime", QvjTimeFields,
                                                      QVPrntgetParamTime);
  });
}

QV_EXPORT jintArray JNICALL Java_jdbc_sql_cli_qvclistmt_getParamTimestamp(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jintArray{nullptr}, [&] {
    return paramDateTime<TIMESTAMP_STRUCT, kQvjTimestampFields>(env, obj, index, "getParamTimestamp",
                                                                QvjTimestampFields, QVPrntgetParamTimestamp);
  });
}

QV_EXPORT jint JNICALL Java_jdbc_sql_cli_qvclistmt_getParamType(JNIEnv* env, jobject obj, jint index) {
  return QvjGuard(env, jint{0}, [&]() -> jint {
    ParamData* p = outRecord(env, obj, index);
    // This maps the SQL type the record stores, so a parameter registered as NUMERIC or DECIMAL
    // reports the JDBC type for VARCHAR. The result is 0 after an index or records failure.
    return p != nullptr ? MapSqlTypeToJdbc(static_cast<int32_t>(p->sqlType)) : 0;
  });
}
