/*
 * Implements the helpers declared in qvjni.h: zero-filled heap blocks, conversion between Java
 * strings and the library's 4-byte wide text, and the error path of the natives. A return code
 * goes through QvjCheck to QvjRaise or QvjWarn, which pass a zeroed QvjDiag to the side's log
 * function. QvjReadDiagnostics is the reader that traces the code and fills such a record from
 * each ODBC diagnostic in turn. The record is then thrown by QvSignalError or chained by
 * QvSignalWarning, and both leave an already pending Java exception in place, so the first failure
 * is the one Java sees. The only shared state is two method IDs cached in atomics.
 */
#include "src/jdbc/qvjni.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/qvunicode.h"
#include "src/odbc/connstr.h"
#include "src/odbc/lmoinit.h"
#include "src/runtime/gutrace.h"

namespace {

// Source label passed to every trace call of this file.
constexpr const char* kSrc = "src/qvjni";

constexpr const char* kExceptionClass = "jdbc/sql/cli/qvcliexception";
constexpr const char* kWarningClass = "jdbc/sql/cli/qvcliwarning";
constexpr const char* kThrowableInit = "(Ljava/lang/String;Ljava/lang/String;I)V";
// Prefix of the error path's messages: the method name and " fails:".
constexpr size_t kPrefixChars = 160;
// The prefix and message joined for the trace, terminator included.
constexpr size_t kFullMessageChars = 512;

// Cached on first use. Racing threads look up the same ID, so a second store does no harm, and the
// acquire/release pair publishes it to later loads.
std::atomic<jmethodID> gStringFromBytes{nullptr};  // QvByteArrayToJstr
std::atomic<jmethodID> gConcat{nullptr};            // QvConcatJstr

// An ASCII text as wide characters, cut to fit `size` with its terminator.
void widenAscii(const char* text, wchar_t* out, size_t size) {
  size_t n = 0;
  // Stops one short of `size` so the terminator always fits. The cast through unsigned char maps
  // bytes 0x80..0xFF to U+0080..U+00FF instead of sign-extending them.
  for (; text != nullptr && text[n] != '\0' && n + 1 < size; ++n) out[n] = static_cast<unsigned char>(text[n]);
  out[n] = L'\0';
}

void deleteLocal(JNIEnv* env, jobject ref) {
  if (ref != nullptr) env->DeleteLocalRef(ref);
}

const char* returnCodeLine(SQLRETURN rc) {
  switch (rc) {
    // Codes not listed here, and SQL_SUCCESS which the caller never passes, fall to the numeric
    // trace line.
    case SQL_SUCCESS_WITH_INFO: return "    SQLRETURN  indicates: Warning Message";
    case SQL_NO_DATA: return "    SQLRETURN  indicates: No Data Found";
    case SQL_INVALID_HANDLE: return "    SQLRETURN indicates: Invalid Handle";
    case SQL_ERROR: return "    SQLRETURN  indicates: FATAL ERROR";
    default: return nullptr;
  }
}

// The method name widened and " fails:" behind it; empty without a name.
void failPrefix(const char* name, wchar_t* out, size_t size) {
  out[0] = L'\0';
  if (name == nullptr) return;
  // _qvmbstowcs terminates after what it converted: room for both.
  const size_t room = size - 1 - std::wcslen(L" fails:");
  const size_t n = std::strlen(name);
  if (n > room || _qvmbstowcs(out, name, n) == static_cast<size_t>(-1)) out[0] = L'\0';
  qvwcscat(out, L" fails:");
}

}  // namespace

// A request for 0 bytes still gets 1, so NULL only ever means the allocation failed.
void* AllocItem(size_t size) { return std::calloc(size == 0 ? 1 : size, 1); }

int32_t FreeItem(void* block) {
  if (block != nullptr) std::free(block);
  return 0;
}

QvjWideBuffer::QvjWideBuffer(size_t chars)
    : text_(static_cast<wchar_t*>(AllocItem((chars == 0 ? 1 : chars) * sizeof(wchar_t)))), chars_(chars) {}

bool QvjWholeString::take(JNIEnv* env, jstring value, const char* method, const char* argument) {
  const jsize units = env->GetStringLength(value);
  if (env->ExceptionCheck()) return false;
  // A string never has more characters than UTF-16 units, so a block of units + 1 always holds it
  // with its terminator.
  const size_t limit = units > 0 ? static_cast<size_t>(units) : 0;
  // Frees the previous text, so take may be called again on the same object.
  FreeItem(text_);
  chars_ = 0;
  text_ = static_cast<wchar_t*>(AllocItem((limit + 1) * sizeof(wchar_t)));
  const QvjStr r = text_ == nullptr ? QvjStr::NoMemory : QvJstrToWstrUsingJchar(env, text_, value, limit, &chars_);
  return QvjStringTaken(env, r, method, argument, limit);
}

SQLRETURN QvjExecuted(SQLHSTMT hstmt, SQLRETURN rc) {
  if (rc != SQL_NO_DATA) return rc;
  // Starts at -1 so a failed row count can never look like 0 and turn SQL_NO_DATA into success.
  SQLLEN rows = -1;
  return QvjCall([&] { return lmoSQLRowCount(hstmt, &rows); }) == SQL_SUCCESS && rows == 0 ? SQL_SUCCESS : rc;
}

// ---- Strings ----

QvjStr QvJstrToWstrUsingJchar(JNIEnv* env, wchar_t* dest, jstring text, size_t limit, size_t* chars) {
  if (chars != nullptr) *chars = 0;
  dest[0] = L'\0';
  const jsize units = env->GetStringLength(text);
  if (units <= 0) return QvjStr::Ok;
  // A character takes one or two units: more than twice the limit cannot fit.
  if (static_cast<size_t>(units) > 2 * limit) return QvjStr::TooLong;
  jchar stackUnits[kQvjStackUnits];
  jchar* buffer = stackUnits;
  // Strings of up to 2048 units use the stack array, longer ones a heap block freed at the end.
  if (units > kQvjStackUnits) {
    buffer = static_cast<jchar*>(AllocItem((static_cast<size_t>(units) + 1) * sizeof(jchar)));
    if (buffer == nullptr) return QvjStr::NoMemory;
  }
  QvjStr result = QvjStr::Ok;
  env->GetStringRegion(text, 0, units, buffer);
  if (env->ExceptionCheck()) {
    result = QvjStr::Failed;
  } else {
    // A first pass with no output only counts the characters after surrogate pairs are joined. A
    // count of 0 or less is treated as too long, which leaves dest empty.
    const int32_t need = utf16towcs(buffer, units, nullptr, 0);
    if (need <= 0 || static_cast<size_t>(need) > limit) {
      result = QvjStr::TooLong;
    } else {
      utf16towcs(buffer, units, dest, static_cast<int32_t>(limit) + 1);
      // Terminated here, at the counted length, rather than relying on the converter.
      dest[need] = L'\0';
      if (chars != nullptr) *chars = static_cast<size_t>(need);
    }
  }
  if (buffer != stackUnits) FreeItem(buffer);
  return result;
}

size_t QvjToUtf16(const wchar_t* text, size_t chars, jchar* out) {
  size_t n = 0;
  for (size_t i = 0; i < chars; ++i) {
    auto c = static_cast<uint32_t>(text[i]);
    // Values outside Unicode become U+FFFD before encoding.
    if (c > 0x10FFFF) c = 0xFFFD;
    // Example: U+1F600 minus 0x10000 is 0xF600, giving the high unit 0xD83D (0xD800 + 0x3D) and
    // the low unit 0xDE00 (0xDC00 + 0x200).
    if (c >= 0x10000) {
      c -= 0x10000;
      out[n++] = static_cast<jchar>(0xD800 + (c >> 10));
      out[n++] = static_cast<jchar>(0xDC00 + (c & 0x3FF));
    } else {
      out[n++] = static_cast<jchar>(c);
    }
  }
  return n;
}

jstring NewStringFromWstr(JNIEnv* env, const wchar_t* text) {
  return QvjNewStringOfChars(env, text, text != nullptr ? std::wcslen(text) : 0);
}

jstring QvjNewStringOfChars(JNIEnv* env, const wchar_t* text, size_t chars) {
  if (text == nullptr) chars = 0;
  // The empty string reads no unit, but the buffer handed over is never
  // left unwritten.
  jchar stackUnits[kQvjStackUnits];
  stackUnits[0] = 0;
  jchar* buffer = stackUnits;
  // Each character may take two units, so 2 * chars sizes the worst case. Above 2048 units the
  // buffer comes from the heap.
  if (2 * chars > kQvjStackUnits) {
    buffer = static_cast<jchar*>(AllocItem((2 * chars + 1) * sizeof(jchar)));
    if (buffer == nullptr) {
      QvjThrowOwn(env, "S1001", "Memory allocation failure");
      return nullptr;
    }
  }
  const size_t units = QvjToUtf16(text, chars, buffer);
  jstring s = env->NewString(buffer, static_cast<jsize>(units));
  if (buffer != stackUnits) FreeItem(buffer);
  return s;
}

jstring QvByteArrayToJstr(JNIEnv* env, jbyteArray bytes) {
  if (bytes == nullptr) return nullptr;
  jclass cls = env->FindClass("java/lang/String");
  if (cls == nullptr) return nullptr;
  jmethodID init = gStringFromBytes.load(std::memory_order_acquire);
  if (init == nullptr) {
    init = env->GetMethodID(cls, "<init>", "([B)V");
    if (init != nullptr) gStringFromBytes.store(init, std::memory_order_release);
  }
  jstring s = init != nullptr ? static_cast<jstring>(env->NewObject(cls, init, bytes)) : nullptr;
  deleteLocal(env, cls);
  return s;
}

jstring QvCstrToJstr(JNIEnv* env, const char* text, int32_t length) {
  if (text == nullptr) return nullptr;
  // With the 8BitChar setting off, the text is handed to NewStringUTF as it is and `length` is not
  // used.
  if (gi8BitChar == 0) return env->NewStringUTF(text);
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  // Empty text skips the byte array, since a zero-length array would go through the String
  // constructor for nothing.
  if (n == 0) return env->NewStringUTF("");
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(n));
  if (bytes == nullptr) return nullptr;
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(n), reinterpret_cast<const jbyte*>(text));
  // A failed copy leaves its exception pending and yields null.
  jstring s = env->ExceptionCheck() ? nullptr : QvByteArrayToJstr(env, bytes);
  deleteLocal(env, bytes);
  return s;
}

jstring QvConcatJstr(JNIEnv* env, jstring a, jstring b) {
  jmethodID concat = gConcat.load(std::memory_order_acquire);
  if (concat == nullptr) {
    jclass cls = env->FindClass("java/lang/String");
    if (cls == nullptr) return nullptr;
    concat = env->GetMethodID(cls, "concat", "(Ljava/lang/String;)Ljava/lang/String;");
    deleteLocal(env, cls);
    if (concat == nullptr) return nullptr;
    gConcat.store(concat, std::memory_order_release);
  }
  jobject joined = env->CallObjectMethod(a, concat, b);
  // On a Java exception from concat the result is dropped and null returned, with the exception
  // still pending.
  if (env->ExceptionCheck()) {
    deleteLocal(env, joined);
    return nullptr;
  }
  return static_cast<jstring>(joined);
}

// ---- Errors and warnings ----

void QvSignalError(JNIEnv* env, const wchar_t* message, const wchar_t* sqlState, int32_t native) {
  // A Java exception raised on the way here (by a method of the Java half)
  // stays the one the caller sees.
  if (env->ExceptionCheck()) return;
  jclass cls = env->FindClass(kExceptionClass);
  // FatalError ends the VM, so a Java half without its exception class stops the process here.
  if (cls == nullptr) env->FatalError("Unable to find SQL Exception Class.");
  jmethodID init = env->GetMethodID(cls, "<init>", kThrowableInit);
  if (init == nullptr) env->FatalError("Unable to find  SQL Exception(String,String,int) method.");
  jstring jmessage = NewStringFromWstr(env, message);
  // The exception is thrown only when both strings could be made. Otherwise the VM's own exception
  // from NewString is the one left pending.
  jstring jstate = jmessage != nullptr ? NewStringFromWstr(env, sqlState) : nullptr;
  if (jstate != nullptr) {
    jobject exception = env->NewObject(cls, init, jmessage, jstate, static_cast<jint>(native));
    if (exception == nullptr) env->FatalError("Unable to create SQL Exception Object.");
    env->Throw(static_cast<jthrowable>(exception));
    deleteLocal(env, exception);
  }
  deleteLocal(env, jstate);
  deleteLocal(env, jmessage);
  deleteLocal(env, cls);
}

void QvSignalWarning(JNIEnv* env, jobject obj, const wchar_t* message, const wchar_t* sqlState, int32_t native) {
  if (env->ExceptionCheck()) return;
  jclass cls = env->FindClass(kWarningClass);
  jmethodID init = cls != nullptr ? env->GetMethodID(cls, "<init>", kThrowableInit) : nullptr;
  if (init == nullptr) {
    // A Java half without warnings: no warning, and no error either.
    env->ExceptionClear();
    deleteLocal(env, cls);
    return;
  }
  jstring jmessage = NewStringFromWstr(env, message);
  jstring jstate = jmessage != nullptr ? NewStringFromWstr(env, sqlState) : nullptr;
  jobject warning = jstate != nullptr ? env->NewObject(cls, init, jmessage, jstate, static_cast<jint>(native)) : nullptr;
  if (warning != nullptr) {
    jclass own = env->GetObjectClass(obj);
    jmethodID chain = env->GetMethodID(own, "setNextWarning", "(Ljdbc/sql/cli/qvcliwarning;)V");
    if (chain == nullptr) {
      env->ExceptionClear();
    } else {
      env->CallVoidMethod(obj, chain, warning);
      // What the method threw stays pending for the native to see.
      env->ExceptionCheck();
    }
    deleteLocal(env, own);
  } else {
    // A failure to build the warning is dropped too, so a warning can never turn into an
    // exception.
    env->ExceptionClear();
  }
  deleteLocal(env, warning);
  deleteLocal(env, jstate);
  deleteLocal(env, jmessage);
  deleteLocal(env, cls);
}

bool FlagBadConnection(JNIEnv* env, jobject obj, const wchar_t* sqlState) {
  // Only these three SQLSTATEs mark the connection. Any other state, or a null argument, answers
  // false and calls nothing.
  if (env == nullptr || obj == nullptr || sqlState == nullptr) return false;
  // A lost link reports 08S01 before HZ520.
  if (qvwcscmp(sqlState, L"40001") != 0 && qvwcscmp(sqlState, L"HZ520") != 0 && qvwcscmp(sqlState, L"08S01") != 0)
    return false;
  jclass cls = env->GetObjectClass(obj);
  // The method is looked up on the object's own class, so both the connection and statement
  // classes must declare markConnectionAsBad.
  if (cls == nullptr) env->FatalError("Unable to find qvcli/qvclistmt Object Class.");
  jmethodID mark = env->GetMethodID(cls, "markConnectionAsBad", "()V");
  if (mark == nullptr) env->FatalError("Unable to find  markConnectionAsBad() method.");
  env->CallVoidMethod(obj, mark);
  // What the method threw stays pending for the Java caller.
  env->ExceptionCheck();
  deleteLocal(env, cls);
  return true;
}

void QvjReadDiagnostics(JNIEnv* env, jobject obj, const char* label, const char* name, SQLRETURN rc,
                        SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, bool readRecords, QvjDiag* out,
                        uint64_t level, std::vector<QvjDiag>* records) {
  tr_trace(kSrc, __LINE__, htrJDBC, level, "%s: %s", label, name != nullptr ? name : "");
  // SQL_SUCCESS adds no return-code line, only the label and name.
  if (rc != SQL_SUCCESS) {
    const char* line = returnCodeLine(rc);
    if (line != nullptr) {
      tr_trace(kSrc, __LINE__, htrJDBC, level, "%s", line);
    } else {
      tr_trace(kSrc, __LINE__, htrJDBC, level, "               Return Code = %d", rc);
    }
  }
  wchar_t prefix[kPrefixChars];
  failPrefix(name, prefix, kPrefixChars);

  // Reads until SQLErrorW answers neither success nor success-with-info, as after the last record.
  while (readRecords) {
    SQLWCHAR state[kQvjStateChars] = {0};
    SQLINTEGER native = 0;
    SQLWCHAR message[kQvjMessageChars] = {0};
    SQLSMALLINT length = 0;
    const SQLRETURN r = QvjCall(
        [&] { return lmoSQLErrorW(henv, hdbc, hstmt, state, &native, message, kQvjMessageChars, &length); });
    // A message that filled the buffer is a record too, cut to its size.
    if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) break;
    // Forces termination in case the driver filled the buffer without one.
    message[kQvjMessageChars - 1] = L'\0';
    state[kQvjStateChars - 1] = L'\0';
    tr_tracew(kSrc, __LINE__, htrJDBC, level, L"Message:%ls SQLCode:%ls NativeCode:%ld\n", message, state,
              static_cast<long>(native));
    // `out` is overwritten on every record, so it ends holding the last one read.
    if (out != nullptr) {
      wchar_t full[kFullMessageChars];
      LmoWideText joined(full, kFullMessageChars);
      joined.put(prefix);
      joined.put(message);
      // The line ends here: without its newline the next line of the trace
      // would run on behind the message.
      tr_tracew(kSrc, __LINE__, htrJDBC, level, L"Full Message:%ls\n", full);
      qvwcscpy(out->message, message);
      qvwcscpy(out->sqlState, state);
      out->native = native;
    }
    if (records != nullptr) {
      QvjDiag& d = records->emplace_back();
      qvwcscpy(d.message, message);
      qvwcscpy(d.sqlState, state);
      d.native = native;
    }
    // A record that marks the connection bad ends the reading, so that record stays in `out` and
    // is the last in `records`.
    if (FlagBadConnection(env, obj, state)) break;
  }
  // With no record, `out` gets only the prefix. For example, name "execute" gives "execute
  // fails:".
  if (out != nullptr && name != nullptr && out->message[0] == L'\0') {
    LmoWideText text(out->message, kQvjMessageChars);
    text.put(prefix);
  }
}

void QvjChainRecords(JNIEnv* env, jobject obj, const std::vector<QvjDiag>& records) {
  for (const QvjDiag& d : records) {
    // Stops as soon as the Java half has thrown, so no later warning is chained behind that
    // exception.
    if (env->ExceptionCheck()) return;
    QvSignalWarning(env, obj, d.message, d.sqlState, d.native);
  }
}

void QvjRaise(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name, QvjLogFn log) {
  QvjDiag d{};
  // Level 2 traces the error path. The zero-initialized record gives an empty message and state
  // when the reader fills nothing.
  log(env, obj, name, rc, &d, 2);
  QvSignalError(env, d.message, d.sqlState, d.native);
}

void QvjWarn(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name, QvjLogFn log) {
  QvjDiag d{};
  // Warnings are traced at level 64, a level of their own.
  log(env, obj, name, rc, &d, 64);
  QvSignalWarning(env, obj, d.message, d.sqlState, d.native);
}

bool QvjCheck(JNIEnv* env, jobject obj, SQLRETURN rc, const char* name, QvjLogFn log) {
  if (!QvjSucceeded(rc)) {
    QvjRaise(env, obj, rc, name, log);
    return false;
  }
  if (rc == SQL_SUCCESS_WITH_INFO) QvjWarn(env, obj, rc, name, log);
  // False also when setNextWarning threw while the warning was chained.
  return !env->ExceptionCheck();
}

void QvjThrowOwn(JNIEnv* env, const char* sqlState, const char* text) {
  wchar_t message[kQvjMessageChars];
  wchar_t state[kQvjStateChars];
  LmoWideText m(message, kQvjMessageChars);
  wchar_t part[kQvjMessageChars];
  widenAscii(gsJDBCErrorMessagePrefix, part, kQvjMessageChars);
  m.put(part);
  widenAscii(text, part, kQvjMessageChars);
  m.put(part);
  // A five-character SQLSTATE and its terminator just fill the 6-character buffer.
  widenAscii(sqlState, state, kQvjStateChars);
  QvSignalError(env, message, state, 0);
}

bool QvjTakeString(JNIEnv* env, jstring text, wchar_t* dest, size_t limit, const char* method,
                   const char* argument) {
  // A null Java argument is taken as the empty string and always succeeds.
  if (text == nullptr) {
    dest[0] = L'\0';
    return true;
  }
  return QvjStringTaken(env, QvJstrToWstrUsingJchar(env, dest, text, limit), method, argument, limit);
}

bool QvjStringTaken(JNIEnv* env, QvjStr result, const char* method, const char* argument, size_t limit) {
  switch (result) {
    case QvjStr::Ok:
      return true;
    case QvjStr::TooLong: {
      // Example: method "prepare", argument "sql" and limit 100 give "Invalid string or buffer
      // length - prepare: sql longer than 100 characters".
      const std::string text = "Invalid string or buffer length - " + std::string(method) + ": " + argument +
                               " longer than " + std::to_string(limit) + " characters";
      TR_TRACE(kSrc, htrJDBC, 2, "%s", text.c_str());
      QvjThrowOwn(env, "S1090", text.c_str());
      return false;
    }
    case QvjStr::NoMemory:
      QvjThrowOwn(env, "S1001", "Memory allocation failure");
      return false;
    case QvjStr::Failed:
      // The VM's exception is already pending, so nothing is thrown here.
      return false;
  }
  return false;
}

void QvjSignalEscaped(JNIEnv* env, bool memory) noexcept {
  // Keeps any exception already pending, such as one thrown by the body before the C++ exception
  // escaped.
  if (env->ExceptionCheck()) return;
  QvjThrowOwn(env, memory ? "S1001" : "S1000", memory ? "Memory allocation failure" : "General error");
}
