#include "src/odbc/odbcwidebuf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "common/qvunicode.h"
#include "src/odbc/cores.h"
#include "src/odbc/exports.h"
#include "src/odbc/lmo.h"
#include "src/odbc/lmoparam.h"
#include "src/odbc/odbcwide.h"
#include "src/rdaclient/rdacli_col.h"
#include "src/rdaclient/rdacli_column.h"
#include "src/rdaclient/rdacli_cvrt.h"

namespace {

constexpr int64_t kUnit = 2;  // bytes of a UTF-16 unit
constexpr int64_t kChar = static_cast<int64_t>(sizeof(wchar_t));
constexpr size_t kFirstRead = 4096;  // characters asked of the core at first by SQLGetData

// A bound column: the core fills `buffer`, the application gets it in
// UTF-16 after each fetch.
struct ColShadow {
  SQLUSMALLINT column;
  SQLPOINTER appValue;
  SQLLEN appBufferLength;
  SQLLEN* appIndicator;
  std::vector<wchar_t> buffer;
  SQLLEN indicator = 0;
  // Bound as SQL_C_DEFAULT: the core fills the shadow only while the
  // result's column is a wide one (`wideNow`), else the application's
  // buffer itself.
  bool asDefault = false;
  bool wideNow = true;
};

// A bound parameter: the core reads `buffer` (and, for an output
// parameter, writes it).
struct ParamShadow {
  SQLUSMALLINT number;
  SQLSMALLINT ioType;
  SQLSMALLINT sqlType;
  SQLULEN columnSize;
  SQLSMALLINT decimalDigits;
  SQLPOINTER appValue;
  SQLLEN appBufferLength;
  SQLLEN* appIndicator;
  std::vector<wchar_t> buffer;  // never empty: its address is the core's token for data at execution
  SQLLEN indicator = 0;
  uint16_t pendingHigh = 0;  // a high surrogate that ended the last SQLPutData piece
  bool hasOddByte = false;   // the last SQLPutData piece ended inside a unit:
  uint8_t oddByte = 0;       // its first byte, which the next piece completes
};

// The value SQLGetData hands out in pieces.
struct PieceState {
  bool active = false;
  bool done = false;
  SQLUSMALLINT column = 0;
  uint64_t rowSerial = 0;
  std::vector<uint16_t> units;
  size_t pos = 0;
};

bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }
bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isOutput(SQLSMALLINT ioType) { return (ioType & 3) == 0; }
bool dataAtExec(SQLLEN n) { return n == SQL_DATA_AT_EXEC || n <= SQL_LEN_DATA_AT_EXEC_OFFSET; }

bool isWideType(int16_t t) { return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR; }
bool isTextType(int16_t t) {
  return isWideType(t) || t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR;
}

int64_t unitLength(const uint16_t* s) {
  int64_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

struct LmoWideShadows {
  std::vector<std::unique_ptr<ColShadow>> cols;
  std::vector<std::unique_ptr<ParamShadow>> params;
  PieceState piece;
  ParamShadow* putTarget = nullptr;
};

void lmoFreeWideShadows(LmoStmt* stmt) {
  delete stmt->wide;
  stmt->wide = nullptr;
}

namespace {

// The statement of a handle whose wide buffers need shadows: NULL when the
// application's form is the library's own, or the handle is not live (the
// body then answers for it).
// The statement is found as a call on it: a disconnect under way turns it
// away (NULL), one that comes after waits for the call to end.
LmoStmt* utf16Statement(SQLHSTMT stmt) { return QvWideIsUtf16() ? qvEnterStmt(stmt) : nullptr; }

LmoWideShadows& shadowsOf(LmoStmt* s) {
  if (s->wide == nullptr) s->wide = new LmoWideShadows;
  return *s->wide;
}

template <class Shadow, class Key>
void dropShadow(std::vector<std::unique_ptr<Shadow>>& list, Key Shadow::*key, Key value) {
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& s) { return (*s).*key == value; }),
             list.end());
}

template <class Shadow, class Key>
void keepShadow(std::vector<std::unique_ptr<Shadow>>& list, Key Shadow::*key, std::unique_ptr<Shadow> shadow) {
  dropShadow(list, key, (*shadow).*key);
  list.push_back(std::move(shadow));
}

// The characters of a 4-byte value the core delivered into `buffer` with
// `indicator` (bytes, SQL_NTS or SQL_NO_TOTAL): how many are there, and
// whether that is the whole value.
void deliveredChars(const std::vector<wchar_t>& buffer, SQLLEN indicator, int64_t* chars, bool* whole) {
  const int64_t room = buffer.empty() ? 0 : static_cast<int64_t>(buffer.size()) - 1;
  if (indicator >= 0) {
    const int64_t all = indicator / kChar;
    *chars = std::min(all, room);
    *whole = all <= room;
  } else {
    *chars = static_cast<int64_t>(wcsnlen(buffer.data(), buffer.size()));
    *whole = indicator == SQL_NTS;
  }
}

// The SQL type of a column of the statement's current result; 0 when
// there is none (yet).
int16_t columnType(LmoStmt* s, SQLUSMALLINT column) {
  const RDA_CliCol* c = s->rdaStmt != nullptr ? getCol(s->rdaStmt, column) : nullptr;
  return c != nullptr ? c->sqlType : 0;
}

// A 4-byte value of the core into the application's UTF-16 buffer and
// indicator; true when the application does not get it whole. The length
// of a value cut is known in UTF-16 units where every character is one:
// the printed text of a number, a date or a time, or the hexadecimal
// digits of binary data, in column `column` of `s` (none for a parameter);
// else what the core did not deliver may hold pairs: SQL_NO_TOTAL.
bool deliver(const std::vector<wchar_t>& buffer, SQLLEN indicator, SQLPOINTER appValue, SQLLEN appBufferLength,
             SQLLEN* appIndicator, LmoStmt* s = nullptr, SQLUSMALLINT column = 0) {
  if (indicator == SQL_NULL_DATA) {
    if (appIndicator != nullptr) *appIndicator = SQL_NULL_DATA;
    return false;
  }
  int64_t chars = 0;
  bool whole = true;
  deliveredChars(buffer, indicator, &chars, &whole);
  const WideOut w = QvPutAppWide(buffer.data(), chars, appValue, appBufferLength > 0 ? appBufferLength / kUnit : 0);
  if (appIndicator != nullptr) {
    const int16_t type = whole || indicator < 0 || s == nullptr ? 0 : columnType(s, column);
    *appIndicator = whole ? w.units * kUnit : type != 0 && !isTextType(type) ? indicator / kChar * kUnit : SQL_NO_TOTAL;
  }
  return w.truncated || !whole;
}

// SQL_C_DEFAULT of a wide column is SQL_C_WCHAR in the application's form
// (unless the connection maps it to 8-bit text).
bool defaultIsWide(LmoStmt* s, SQLUSMALLINT column) {
  return lmoDefaultCType(s, columnType(s, column)) == SQL_C_WCHAR;
}

// Before a fetch: each column bound as SQL_C_DEFAULT goes to its shadow
// while the result's column is a wide one, else to the application's
// buffer.
void resolveDefaults(LmoStmt* s, SQLHSTMT stmt) {
  if (s == nullptr || s->wide == nullptr) return;
  for (const auto& c : s->wide->cols) {
    if (!c->asDefault) continue;
    const bool wide = defaultIsWide(s, c->column);
    if (wide == c->wideNow) continue;
    const SQLRETURN rc =
        wide ? lmoSQLBindCol(stmt, c->column, SQL_C_WCHAR, c->buffer.data(),
                             static_cast<SQLLEN>(c->buffer.size()) * kChar, &c->indicator)
             : lmoSQLBindCol(stmt, c->column, SQL_C_DEFAULT, c->appValue, c->appBufferLength, c->appIndicator);
    if (ok(rc)) c->wideNow = wide;
  }
}

// A NULL value of a column or output parameter the application has no
// indicator for: the core told the shadow's own, and the application is
// told 22002 instead.
void nullWithoutIndicator(LmoStmt* s, SQLUSMALLINT number, const char* of = kRdaCliNullColumn) {
  char text[96];
  std::snprintf(text, sizeof text, kRdaCliNullWithoutIndicator, of, static_cast<int>(number));
  lmoAddError(&s->errors, kLmoErrNoIndicator, 0, text);
}

// The answer of a fetch whose row holds such a value in a wide column.
SQLRETURN nullsWithoutIndicator(LmoStmt* s, SQLRETURN rc) {
  for (const auto& c : s->wide->cols)
    if (c->wideNow && c->appIndicator == nullptr && c->indicator == SQL_NULL_DATA) {
      nullWithoutIndicator(s, c->column);
      rc = SQL_ERROR;
    }
  return rc;
}

SQLRETURN afterFetch(LmoStmt* s, SQLHSTMT stmt, SQLRETURN rc) {
  if (s->wide == nullptr) return rc;
  if (ok(rc) || lmoRowInError(s, rc)) rc = nullsWithoutIndicator(s, rc);
  if (!ok(rc)) return rc;
  bool cut = false;
  for (const auto& c : s->wide->cols)
    if (c->wideNow)
      cut = deliver(c->buffer, c->indicator, c->appValue, c->appBufferLength, c->appIndicator, s, c->column) || cut;
  return qvCutResult(rc, cut, nullptr, stmt);
}

// Output parameters once the client has delivered them.
SQLRETURN outputsBack(LmoStmt* s, SQLHSTMT stmt, SQLRETURN rc) {
  if (s->wide == nullptr) return rc;
  bool cut = false;
  const bool delivered = ok(rc);
  for (const auto& p : s->wide->params) {
    if (!isOutput(p->ioType)) continue;
    if (delivered && p->indicator == SQL_NULL_DATA && p->appIndicator == nullptr) {
      nullWithoutIndicator(s, p->number, kRdaCliNullParameter);
      rc = SQL_ERROR;
      continue;
    }
    cut = deliver(p->buffer, p->indicator, p->appValue, p->appBufferLength, p->appIndicator) || cut;
  }
  return ok(rc) ? qvCutResult(rc, cut, nullptr, stmt) : rc;
}

SQLRETURN bindParamShadow(SQLHSTMT stmt, ParamShadow& p) {
  return lmoSQLBindParameter(stmt, p.number, p.ioType, SQL_C_WCHAR, p.sqlType, p.columnSize, p.decimalDigits,
                             p.buffer.data(), static_cast<SQLLEN>(p.buffer.size()) * kChar, &p.indicator);
}

// A UTF-16 value whose length in bytes is odd: S1090 on the statement.
SQLRETURN oddLength(LmoStmt* s, SQLUSMALLINT number, int64_t length) {
  char text[96];
  std::snprintf(text, sizeof text, "Parameter %u: length <%lld> invalid", static_cast<unsigned>(number),
                static_cast<long long>(length));
  lmoClearErrorList(&s->errors);
  lmoAddError(&s->errors, kLmoErrBadLength, 0, text);
  return SQL_ERROR;
}

// The application's current input values, converted for the core.
SQLRETURN prepareParams(LmoStmt* s, SQLHSTMT stmt) {
  if (s->wide == nullptr) return SQL_SUCCESS;
  s->wide->putTarget = nullptr;
  for (const auto& p : s->wide->params) {
    p->pendingHigh = 0;
    p->hasOddByte = false;
    if (isOutput(p->ioType)) continue;
    const SQLLEN given = p->appIndicator != nullptr ? *p->appIndicator : SQL_NTS;
    if (dataAtExec(given)) {
      p->indicator = given;
      continue;
    }
    if (given == SQL_NULL_DATA || p->appValue == nullptr) {
      p->indicator = SQL_NULL_DATA;
      continue;
    }
    if (given < 0 && given != SQL_NTS) {
      p->indicator = given;  // the core refuses it
      continue;
    }
    // A byte length that ends inside a unit is no UTF-16 text.
    if (given != SQL_NTS && given % kUnit != 0) return oddLength(s, p->number, given);
    const auto* units = static_cast<const uint16_t*>(p->appValue);
    const int64_t n = given == SQL_NTS ? unitLength(units) : given / kUnit;
    if (n >= INT32_MAX) return SQL_ERROR;
    if (static_cast<int64_t>(p->buffer.size()) < n + 1) {
      p->buffer.assign(static_cast<size_t>(n) + 1, 0);
      const SQLRETURN rc = bindParamShadow(stmt, *p);
      if (!ok(rc)) return rc;
    }
    const int32_t chars =
        n > 0 ? utf16towcs(units, static_cast<int32_t>(n), p->buffer.data(), static_cast<int32_t>(p->buffer.size()))
              : 0;
    p->buffer[static_cast<size_t>(chars)] = L'\0';
    p->indicator = chars * kChar;
  }
  return SQL_SUCCESS;
}

template <class Body>
SQLRETURN runWithParams(SQLHSTMT stmt, Body body) {
  LmoStmt* s = utf16Statement(stmt);
  if (s == nullptr || s->wide == nullptr || s->wide->params.empty()) return body();
  SQLRETURN rc = prepareParams(s, stmt);
  if (!ok(rc)) return rc;
  rc = body();
  return outputsBack(s, stmt, rc);
}

// Takes the column's whole remaining value from the core in 4-byte form
// into `piece` (*final false); or, for an error, no data or a NULL value,
// the core's answer with *final true (and the application's indicator set
// for a NULL).
SQLRETURN readWhole(LmoStmt* s, SQLHSTMT stmt, SQLUSMALLINT column, PieceState& piece, SQLLEN* appIndicator,
                    bool* final) {
  *final = true;
  std::vector<wchar_t> chars;
  std::vector<wchar_t> buffer(kFirstRead);
  SQLUSMALLINT ask = column;  // a restart the first time only
  for (bool first = true;; first = false) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = lmoSQLGetData(stmt, ask, SQL_C_WCHAR, buffer.data(),
                                       static_cast<SQLLEN>(buffer.size()) * kChar, &indicator);
    const auto signedColumn = static_cast<SQLSMALLINT>(column);
    ask = static_cast<SQLUSMALLINT>(signedColumn < 0 ? -signedColumn : signedColumn);
    if (rc == SQL_NO_DATA && !first) break;  // the client has no more of it
    if (!ok(rc)) return rc;
    if (indicator == SQL_NULL_DATA) {
      if (appIndicator != nullptr) {
        *appIndicator = SQL_NULL_DATA;
        return rc;
      }
      nullWithoutIndicator(s, ask);
      return SQL_ERROR;
    }
    int64_t got = 0;
    bool whole = true;
    deliveredChars(buffer, indicator, &got, &whole);
    chars.insert(chars.end(), buffer.begin(), buffer.begin() + got);
    if (rc == SQL_SUCCESS) break;
    if (got == 0) break;  // no progress: what came is all there is
    // The rest, in one more read when its length is known.
    const int64_t rest = indicator > 0 ? indicator / kChar - got : 0;
    const size_t next = rest > 0 ? static_cast<size_t>(rest) + 1 : buffer.size() * 2;
    if (next > buffer.size()) buffer.assign(next, 0);
  }
  const WideOut w = QvPutAppWide(chars.data(), static_cast<int64_t>(chars.size()), nullptr, 0);
  piece.units.assign(static_cast<size_t>(w.units) + 1, 0);
  QvPutAppWide(chars.data(), static_cast<int64_t>(chars.size()), piece.units.data(),
               static_cast<int64_t>(piece.units.size()));
  piece.units.pop_back();
  piece.pos = 0;
  piece.done = false;
  *final = false;
  return SQL_SUCCESS;
}

// The next piece of the value into the application's buffer.
SQLRETURN handOut(LmoStmt* s, SQLHSTMT stmt, SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
  PieceState& piece = s->wide->piece;
  if (piece.done) return SQL_NO_DATA;
  const size_t remaining = piece.units.size() - piece.pos;
  const int64_t room = value != nullptr && bufferLength > 0 ? bufferLength / kUnit : 0;
  // The buffer is filled up to its terminator: a surrogate pair that does
  // not fit is split, and the next piece starts with its low half.
  const size_t n = room > 0 ? std::min(remaining, static_cast<size_t>(room - 1)) : 0;
  if (room > 0) {
    auto* out = static_cast<uint16_t*>(value);
    std::copy_n(piece.units.begin() + static_cast<std::ptrdiff_t>(piece.pos), n, out);
    out[n] = 0;
  }
  if (indicator != nullptr) *indicator = static_cast<SQLLEN>(remaining) * kUnit;
  piece.pos += n;
  if (n < remaining) return qvCutResult(SQL_SUCCESS, true, nullptr, stmt);
  piece.done = true;
  return SQL_SUCCESS;
}

// A value of a column that is no text (a number, a date or time, binary
// as hexadecimal digits) read as SQL_C_WCHAR: its text is ASCII, one unit a
// character, so the core reads it with the application's own capacity and
// its rules for a short buffer (22003 for whole digits, 01004 for a cut
// fraction, pieces) hold as in 8-bit text.
SQLRETURN printedGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLPOINTER value, SQLLEN bufferLength,
                         SQLLEN* indicator) {
  const int64_t units = value != nullptr ? bufferLength / kUnit : 0;
  std::vector<wchar_t> chars(static_cast<size_t>(std::max<int64_t>(units, 1)), 0);
  // No indicator for the core either where the application gave none: a
  // NULL is then refused.
  SQLLEN got = 0;
  const SQLRETURN rc = lmoSQLGetData(stmt, column, SQL_C_WCHAR, units > 0 ? chars.data() : nullptr, units * kChar,
                                     indicator != nullptr ? &got : nullptr);
  if (!ok(rc)) return rc;
  if (indicator != nullptr) *indicator = got >= 0 ? got / kChar * kUnit : got;
  if (units > 0 && got != SQL_NULL_DATA) {
    auto* out = static_cast<uint16_t*>(value);
    int64_t i = 0;
    for (; i < units - 1 && chars[static_cast<size_t>(i)] != L'\0'; ++i)
      out[i] = static_cast<uint16_t>(chars[static_cast<size_t>(i)]);
    out[i] = 0;
  }
  return rc;
}

}  // namespace

// ---------------------------------------------------------------------------

SQLRETURN qvAppBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                       SQLLEN* indicator) {
  LmoStmt* s = utf16Statement(stmt);
  if (s == nullptr) return lmoSQLBindCol(stmt, column, cType, value, bufferLength, indicator);
  const bool asDefault = qvOdbc2Type(cType) == SQL_C_DEFAULT;
  if ((cType != SQL_C_WCHAR && !asDefault) || value == nullptr || bufferLength < 0) {
    const SQLRETURN rc = lmoSQLBindCol(stmt, column, cType, value, bufferLength, indicator);
    if (ok(rc) && s->wide != nullptr) dropShadow(s->wide->cols, &ColShadow::column, column);
    return rc;
  }
  auto c = std::make_unique<ColShadow>();
  c->column = column;
  c->appValue = value;
  c->appBufferLength = bufferLength;
  c->appIndicator = indicator;
  // The same number of characters as the application's buffer has units.
  const int64_t units = bufferLength / kUnit;
  c->buffer.assign(static_cast<size_t>(std::max<int64_t>(units, 1)), 0);
  // SQL_C_DEFAULT goes to the application's buffer until a fetch finds the
  // column wide.
  c->asDefault = asDefault;
  c->wideNow = !asDefault;
  LmoWideShadows& w = shadowsOf(s);
  const SQLRETURN rc = asDefault ? lmoSQLBindCol(stmt, column, cType, value, bufferLength, indicator)
                                 : lmoSQLBindCol(stmt, column, SQL_C_WCHAR, c->buffer.data(), units * kChar,
                                                 &c->indicator);
  if (ok(rc)) keepShadow(w.cols, &ColShadow::column, std::move(c));
  return rc;
}

SQLRETURN qvAppFetch(SQLHSTMT stmt) {
  LmoStmt* s = utf16Statement(stmt);
  resolveDefaults(s, stmt);
  const SQLRETURN rc = lmoSQLFetch(stmt);
  if (s == nullptr) return rc;
  return rc == SQL_NO_DATA ? outputsBack(s, stmt, rc) : afterFetch(s, stmt, rc);
}

SQLRETURN qvAppExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount,
                             SQLUSMALLINT* rowStatus) {
  LmoStmt* s = utf16Statement(stmt);
  resolveDefaults(s, stmt);
  const SQLRETURN rc = lmoSQLExtendedFetch(stmt, orientation, offset, rowCount, rowStatus);
  if (s == nullptr) return rc;
  if (rc == SQL_NO_DATA) return outputsBack(s, stmt, rc);
  const SQLRETURN after = afterFetch(s, stmt, rc);
  if (after == SQL_ERROR && rc != SQL_ERROR && rowStatus != nullptr) *rowStatus = SQL_ROW_ERROR;
  return after;
}

SQLRETURN qvAppGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                       SQLLEN* indicator) {
  LmoStmt* s = utf16Statement(stmt);
  if (s == nullptr) return lmoSQLGetData(stmt, column, cType, value, bufferLength, indicator);
  const auto signedColumn = static_cast<SQLSMALLINT>(column);
  const auto number = static_cast<SQLUSMALLINT>(signedColumn < 0 ? -signedColumn : signedColumn);
  if (qvOdbc2Type(cType) == SQL_C_DEFAULT && defaultIsWide(s, number)) cType = SQL_C_WCHAR;
  PieceState* piece = s->wide != nullptr ? &s->wide->piece : nullptr;
  const bool continuing = piece != nullptr && piece->active && signedColumn > 0 && piece->column == number &&
                          piece->rowSerial == s->rowSerial && cType == SQL_C_WCHAR;
  if (piece != nullptr && !continuing) piece->active = false;
  if (cType != SQL_C_WCHAR || bufferLength < 0)
    return lmoSQLGetData(stmt, column, cType, value, bufferLength, indicator);
  const int16_t sqlType = columnType(s, number);
  if (sqlType != 0 && !isTextType(sqlType)) return printedGetData(stmt, column, value, bufferLength, indicator);
  if (!continuing) {
    PieceState& p = shadowsOf(s).piece;
    bool final = true;
    const SQLRETURN rc = readWhole(s, stmt, column, p, indicator, &final);
    if (final) return rc;
    p.active = true;
    p.column = number;
    p.rowSerial = s->rowSerial;
  } else {
    lmoClearErrorList(&s->errors);
  }
  return handOut(s, stmt, value, bufferLength, indicator);
}

SQLRETURN qvAppBindParameter(SQLHSTMT stmt, SQLUSMALLINT parameter, SQLSMALLINT ioType, SQLSMALLINT cType,
                             SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value,
                             SQLLEN bufferLength, SQLLEN* indicator) {
  LmoStmt* s = utf16Statement(stmt);
  // SQL_C_DEFAULT of a wide type is SQL_C_WCHAR in the application's form.
  SQLSMALLINT c = qvOdbc2Type(cType);
  if (s != nullptr && c == SQL_C_DEFAULT) c = lmoDefaultCType(s, sqlType);
  if (s == nullptr || c != SQL_C_WCHAR) {
    const SQLRETURN rc = lmoSQLBindParameter(stmt, parameter, ioType, cType, sqlType, columnSize, decimalDigits, value,
                                             bufferLength, indicator);
    if (ok(rc) && s != nullptr && s->wide != nullptr) dropShadow(s->wide->params, &ParamShadow::number, parameter);
    return rc;
  }
  auto p = std::make_unique<ParamShadow>();
  p->number = parameter;
  p->ioType = ioType;
  p->sqlType = sqlType;
  p->columnSize = columnSize;
  p->decimalDigits = decimalDigits;
  p->appValue = value;
  p->appBufferLength = bufferLength;
  p->appIndicator = indicator;
  // An output value has as many characters as the buffer has units; an
  // input one gets room at each execution.
  p->buffer.assign(static_cast<size_t>(std::max<int64_t>(bufferLength / kUnit, 1)), 0);
  LmoWideShadows& w = shadowsOf(s);
  const SQLRETURN rc = bindParamShadow(stmt, *p);
  if (ok(rc)) {
    if (w.putTarget != nullptr && w.putTarget->number == parameter) w.putTarget = nullptr;
    keepShadow(w.params, &ParamShadow::number, std::move(p));
  }
  return rc;
}

SQLRETURN qvAppExecute(SQLHSTMT stmt) {
  return runWithParams(stmt, [&] { return lmoSQLExecute(stmt); });
}

SQLRETURN qvAppExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return runWithParams(stmt, [&] { return lmoSQLExecDirectW(stmt, text, length); });
}

SQLRETURN qvAppExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return runWithParams(stmt, [&] { return lmoSQLExecDirect(stmt, text, length); });
}

SQLRETURN qvAppParamData(SQLHSTMT stmt, SQLPOINTER* value) {
  LmoStmt* s = utf16Statement(stmt);
  if (s == nullptr || s->wide == nullptr) return lmoSQLParamData(stmt, value);
  LmoWideShadows& w = *s->wide;
  // A text that ends inside a unit lacks a byte: nothing is sent without it.
  if (w.putTarget != nullptr && w.putTarget->hasOddByte) {
    char text[96];
    std::snprintf(text, sizeof text, "Parameter %u: the text data end inside a UTF-16 unit",
                  static_cast<unsigned>(w.putTarget->number));
    lmoClearErrorList(&s->errors);
    lmoAddError(&s->errors, kLmoErrBadLength, 0, text);
    return SQL_ERROR;
  }
  // A high surrogate the last piece ended with has no partner: it goes as
  // it is, as in a text converted whole.
  if (w.putTarget != nullptr && w.putTarget->pendingHigh != 0) {
    wchar_t lone = w.putTarget->pendingHigh;
    w.putTarget->pendingHigh = 0;
    const SQLRETURN rc = lmoSQLPutData(stmt, &lone, kChar);
    if (!ok(rc)) return rc;
  }
  w.putTarget = nullptr;
  SQLPOINTER token = nullptr;
  const SQLRETURN rc = lmoSQLParamData(stmt, &token);
  if (rc == SQL_NEED_DATA) {
    for (const auto& p : w.params)
      if (p->buffer.data() == token) {
        w.putTarget = p.get();
        token = p->appValue;
      }
    if (value != nullptr) *value = token;
    return rc;
  }
  return ok(rc) ? outputsBack(s, stmt, rc) : rc;
}

SQLRETURN qvAppPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
  LmoStmt* s = utf16Statement(stmt);
  ParamShadow* p = s != nullptr && s->wide != nullptr ? s->wide->putTarget : nullptr;
  if (p == nullptr || data == nullptr || (length < 0 && length != SQL_NTS)) return lmoSQLPutData(stmt, data, length);
  // The piece's bytes: a piece may end inside a unit (pyodbc sends pieces
  // of 255 bytes), whose first byte then waits for the next piece.
  const auto* bytes = static_cast<const uint8_t*>(data);
  const int64_t count = length == SQL_NTS ? unitLength(static_cast<const uint16_t*>(data)) * kUnit : length;
  if (count / kUnit >= INT32_MAX - 2) return SQL_ERROR;
  std::vector<uint16_t> units;
  units.reserve(static_cast<size_t>(count / kUnit) + 2);
  if (p->pendingHigh != 0) units.push_back(p->pendingHigh);
  p->pendingHigh = 0;
  int64_t at = 0;
  if (p->hasOddByte && count > 0) {
    const uint8_t pair[2] = {p->oddByte, bytes[0]};
    uint16_t u = 0;
    std::memcpy(&u, pair, sizeof u);
    units.push_back(u);
    p->hasOddByte = false;
    at = 1;
  }
  const int64_t whole = (count - at) / kUnit;
  const size_t before = units.size();
  units.resize(before + static_cast<size_t>(whole));
  if (whole > 0) std::memcpy(units.data() + before, bytes + at, static_cast<size_t>(whole * kUnit));
  if ((count - at) % kUnit != 0) {
    p->oddByte = bytes[count - 1];
    p->hasOddByte = true;
  }
  // A piece of a value that comes in pieces (text for any character SQL
  // type, as the core takes it) may end between the two halves of a pair.
  if (s->currentParam != nullptr && lmoIsLongParam(s->currentParam) && !units.empty() && isHigh(units.back())) {
    p->pendingHigh = units.back();
    units.pop_back();
  }
  // All of the piece waits for the next one.
  if (units.empty() && (p->pendingHigh != 0 || p->hasOddByte)) {
    lmoClearErrorList(&s->errors);
    return SQL_SUCCESS;
  }
  std::vector<wchar_t> chars(units.size() + 1);
  const int32_t written = units.empty() ? 0
                                        : utf16towcs(units.data(), static_cast<int32_t>(units.size()), chars.data(),
                                                     static_cast<int32_t>(chars.size()));
  chars[static_cast<size_t>(written)] = L'\0';
  return lmoSQLPutData(stmt, chars.data(), static_cast<SQLLEN>(written) * kChar);
}

SQLRETURN qvAppMoreResults(SQLHSTMT stmt) {
  const SQLRETURN rc = lmoSQLMoreResults(stmt);
  LmoStmt* s = utf16Statement(stmt);
  return s != nullptr && rc == SQL_NO_DATA ? outputsBack(s, stmt, rc) : rc;
}

SQLRETURN qvAppFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  LmoStmt* s = qvEnterStmt(stmt);
  const SQLRETURN rc = lmoSQLFreeStmt(stmt, option);
  // A dropped statement took its shadows with it.
  if (!ok(rc) || s == nullptr || option == SQL_DROP || s->wide == nullptr) return rc;
  if (option == SQL_UNBIND) s->wide->cols.clear();
  if (option == SQL_RESET_PARAMS) {
    s->wide->params.clear();
    s->wide->putTarget = nullptr;
  }
  if (option == SQL_CLOSE) s->wide->piece.active = false;
  return rc;
}
