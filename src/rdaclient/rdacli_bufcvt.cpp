#include "src/rdaclient/rdacli_bufcvt.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <limits>
#include <string_view>

#include "common/charscpy.h"
#include "common/qvunicode.h"
#include "src/rda/rda_sqlbuild.h"
#include "src/rdaclient/rdacli_cvrt.h"
#include "src/rdaclient/rdacli_handles.h"
#include "src/rdaclient/rdacli_numstr.h"
#include "src/rdaclient/rdacli_param.h"
#include "src/runtime/xm.h"

namespace {

constexpr const char* kSrc = "src/rdacli_bufcvt";

constexpr int32_t kRadixDecimal = 1;
constexpr int32_t kFloatSecond = 38;  // second number of FLOAT, REAL and DOUBLE PRECISION descriptors
constexpr int32_t kWideUnit = sizeof(wchar_t);

// Nullable field of a descriptor: left out (nullable) for a NULL value,
// sent as not nullable otherwise.
constexpr uint32_t kNullableDefault = 1;
constexpr uint32_t kNotNullable = 0;

constexpr int32_t kIndNull = -1;
constexpr int32_t kIndEmptyText = -2;

// Room of a printed number: "%lf" of the largest double takes 316
// characters.
constexpr size_t kPrinted = 512;

// Date-time field codes.
constexpr int32_t kFieldDate = 1;
constexpr int32_t kFieldTime = 2;
constexpr int32_t kFieldTimestamp = 3;

// ---------------------------------------------------------------------------
// The length/indicator of a parameter.

enum class LenKind { Null, Empty, Nts, Given, Bad };
struct Len {
  LenKind kind;
  uint32_t n;  // octets, for Given
};

Len lengthOf(const RDA_CliParm* p) {
  if (p->lenInd == nullptr) return {LenKind::Nts, 0};
  const int64_t v = *p->lenInd;
  if (v == RDA_CLI_NULL_DATA) return {LenKind::Null, 0};
  if (v == RDA_CLI_LEN_NTS) return {LenKind::Nts, 0};
  if (v == RDA_CLI_EMPTY_TEXT) return {LenKind::Empty, 0};
  // A length the wire cannot carry, or one that is no length at all.
  if (v < 0 || v > std::numeric_limits<int32_t>::max()) return {LenKind::Bad, 0};
  return {LenKind::Given, static_cast<uint32_t>(v)};
}

// A NULL value: the indicator says so, or there is no value to send (an
// empty text comes without a buffer).
bool nullValue(const RDA_CliParm* p, const Len& len) {
  return len.kind == LenKind::Null || (p->value == nullptr && len.kind != LenKind::Empty);
}

bool isNullInd(const RDA_CliParm* p) { return p->lenInd != nullptr && *p->lenInd == RDA_CLI_NULL_DATA; }

int32_t sizeOf(const RDA_CliParm* p) {
  return p->columnSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(p->columnSize);
}

bool chunked(const RDA_CliParm* p) { return p->value == nullptr && p->chunks != nullptr && !isNullInd(p); }

// ---------------------------------------------------------------------------
// Failures: a trace line, 0.

int32_t specFailed(const char* fn, const char* item) {
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: can't build sQLDBLArgSpec for %s\n", fn, item);
  return 0;
}
int32_t valFailed(const char* fn, const char* item) {
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: can't build sQLDBLArgVal for %s\n", fn, item);
  return 0;
}
int32_t badLength(RDA_CliHSTMT* stmt, const char* fn, const RDA_CliParm* p) {
  char text[96];
  std::snprintf(text, sizeof text, "Invalid length %lld of parameter %d",
                static_cast<long long>(p->lenInd != nullptr ? *p->lenInd : 0), static_cast<int>(p->number));
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: %s\n", fn, text);
  if (stmt != nullptr) RDA_cliAddSQLState(&stmt->errors, "S1090", 0, text, stmt->tree);
  return 0;
}
// Why a parameter's value is no value of its SQL type (22018, 22005 to
// ODBC 2), or beyond what the type holds (22003), said after the state's
// text with the parameter's number.
constexpr const char* kNoCharacter = "its text holds a value that is no character (a surrogate without its partner, "
                                     "or a value beyond U+10FFFF)";
constexpr const char* kNotLocaleText = "its bytes are no text of the locale's code set";
constexpr const char* kNoNumber = "its text is no number";
constexpr const char* kTooManyDigits = "its text is longer than the 42 characters a number may have";
constexpr const char* kBeyondDouble = "its value is beyond the largest double";

int32_t refusedValue(RDA_CliHSTMT* stmt, const char* fn, const RDA_CliParm* p, uint32_t row, const char* why) {
  char text[200];
  std::snprintf(text, sizeof text, "parameter %u: %s", static_cast<unsigned>(p->number), why);
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: value refused, %s\n", fn, text);
  if (stmt != nullptr) RDA_cliAddError(&stmt->errors, row, 0, text, stmt->tree);
  return 0;
}
int32_t refusedAssignment(RDA_CliHSTMT* stmt, const char* fn, const RDA_CliParm* p, const char* why) {
  return refusedValue(stmt, fn, p, RDA_CLI_ROW_ASSIGNMENT, why);
}
int32_t outOfRange(RDA_CliHSTMT* stmt, const char* fn, const RDA_CliParm* p, const char* why) {
  return refusedValue(stmt, fn, p, RDA_CLI_ROW_OUT_OF_RANGE, why);
}

// The values an integer SQL type holds: INTEGER 32 bits, SMALLINT 16,
// TINYINT 8 (signed), BIT 0 and 1.
struct Range {
  int64_t lo;
  int64_t hi;
};
Range rangeOf(int16_t sqlType) {
  switch (sqlType) {
    case RDA_CLI_SQL_SMALLINT: return {INT16_MIN, INT16_MAX};
    case RDA_CLI_SQL_TINYINT: return {INT8_MIN, INT8_MAX};
    case RDA_CLI_SQL_BIT: return {0, 1};
    default: return {INT32_MIN, INT32_MAX};
  }
}
// Why a value is refused as beyond its integer SQL type.
const char* outsideOf(int16_t sqlType) {
  switch (sqlType) {
    case RDA_CLI_SQL_SMALLINT: return "its value is outside SMALLINT's range, -32768 to 32767";
    case RDA_CLI_SQL_TINYINT: return "its value is outside TINYINT's range, -128 to 127";
    case RDA_CLI_SQL_BIT: return "its value is outside BIT's range, 0 to 1";
    default: return "its value is outside INTEGER's range, -2147483648 to 2147483647";
  }
}

// A fraction the integer SQL type of parameter p drops: marked on the
// parameter, whose statement's execution then answers 01S07 naming it once
// it has succeeded (once a parameter, for however many rows of values).
void fractionDropped(RDA_CliHSTMT* stmt, const RDA_CliParm* p) {
  if (stmt == nullptr || p->fractionDropped != 0) return;
  p->fractionDropped = 1;
  ++stmt->cutFractions;
}

// ---------------------------------------------------------------------------
// Values.

bool addNull(XmTree* tree, RDASQLValList* list, int32_t indicator) {
  return rda_addXOPENSQLVal(tree, &list->values, RDA_SQLVAL_CHAR, nullptr, 0, 0, nullptr, nullptr, indicator, 0) != 0;
}
// A text value: octets, or wide characters for the wide kinds.
bool addText(XmTree* tree, RDASQLValList* list, uint32_t kind, const void* data, uint32_t units, int32_t indicator) {
  OctStgV s{units, static_cast<uint8_t*>(const_cast<void*>(data))};
  return rda_addXOPENSQLVal(tree, &list->values, kind, &s, 0, 0, nullptr, nullptr, indicator, 0) != 0;
}
bool addInteger(XmTree* tree, RDASQLValList* list, uint32_t kind, int32_t v) {
  return rda_addXOPENSQLVal(tree, &list->values, kind, nullptr, v, v, nullptr, nullptr, 0, 0) != 0;
}
bool addReal(XmTree* tree, RDASQLValList* list, uint32_t kind, double v) {
  return rda_addXOPENSQLVal(tree, &list->values, kind, nullptr, 0, 0, nullptr, nullptr, 0, v) != 0;
}
bool addNumeric(XmTree* tree, RDASQLValList* list, const void* data, uint32_t n, int32_t indicator) {
  OctStgV s{n, static_cast<uint8_t*>(const_cast<void*>(data))};
  return rda_addXOPENSQLVal(tree, &list->values, RDA_SQLVAL_NUMERIC, nullptr, 0, 0, &s, nullptr, indicator, 0) != 0;
}
bool addBits(XmTree* tree, RDASQLValList* list, const void* data, uint32_t n) {
  BitStgV b{0, n, static_cast<uint8_t*>(const_cast<void*>(data))};
  return rda_addXOPENSQLVal(tree, &list->values, RDA_SQLVAL_BITVARYING, nullptr, 0, 0, nullptr, &b, 0, 0) != 0;
}

// ---------------------------------------------------------------------------
// Texts: a pointer and a count of units (octets, or wide characters).

struct Text {
  const void* data;
  uint32_t units;
};

// Every chunk's octets in one new item of the tree, with room for a wide
// terminator; false when they cannot be had.
bool joinChunks(const RDA_CliParm* p, XmTree* tree, uint8_t** out, uint32_t* octets) {
  uint64_t total = 0;
  for (const RdaCliLink* l = p->chunks->next; l != nullptr && l != p->chunks; l = l->next)
    total += reinterpret_cast<const RDA_CliChunk*>(l)->used;
  if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - kWideUnit) return false;
  auto* buf = static_cast<uint8_t*>(_xm_allocItem(tree, static_cast<uint32_t>(total) + kWideUnit, XM_ZERO));
  if (buf == nullptr) return false;
  uint64_t at = 0;
  for (const RdaCliLink* l = p->chunks->next; l != nullptr && l != p->chunks; l = l->next) {
    const auto* c = reinterpret_cast<const RDA_CliChunk*>(l);
    if (c->used > 0 && c->data != nullptr) std::memcpy(buf + at, c->data, c->used);
    at += c->used;
  }
  *out = buf;
  *octets = static_cast<uint32_t>(total);
  return true;
}

// ---------------------------------------------------------------------------
// Text forms. The application's narrow text is read by the narrow-text rule
// (qvmbrtowcToSend: through the locale where its code set is a real one,
// bytes it does not read making no character, which refuses the text as a
// lone surrogate in wide text is; in the "C"/"POSIX" locale bytes that form
// UTF-8 as UTF-8, other bytes by their value); the server is sent UTF-8
// octets for the narrow kinds and characters for the wide ones. A counted
// text keeps its NULs: only a terminated one ends at its first.

enum class Conv { Ok, NoMemory, Unconvertible };

// Calls put(c, first, bytes) for each character of `n` octets of narrow
// text, in order.
template <class Put>
void readNarrow(const char* s, uint32_t n, Put put) {
  const bool ascii = qvLocaleIsAscii();
  std::mbstate_t state{};
  for (uint32_t i = 0; i < n;) {
    wchar_t c = 0;
    size_t r = qvmbrtowcToSend(&c, s + i, n - i, &state, ascii);
    if (r == 0) r = 1;  // a NUL inside the count is a character like another
    put(c, s + i, r);
    i += static_cast<uint32_t>(r);
  }
}

// The UTF-8 octets of one character, at most 4; 0 for a value that is no
// Unicode character.
size_t utf8Of(wchar_t c, char* out) {
  if (c == 0) {
    out[0] = '\0';
    return 1;
  }
  const int32_t r = unix_wcstoutf8(&c, 1, out, 4);
  return r > 0 ? static_cast<size_t>(r) : 0;
}

// Every one of `units` wide characters is a Unicode scalar value.
bool unicodeText(const wchar_t* w, uint32_t units) { return qvUnicodeText(w, units); }

// An item of the tree of `bytes` octets; NULL when it cannot be had.
void* treeItem(XmTree* tree, uint64_t bytes) {
  if (bytes >= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  return _xm_allocItem(tree, static_cast<uint32_t>(bytes) + 1, 0);
}

// The UTF-8 octets of `units` wide characters, as a new item of the tree.
Conv narrow(const wchar_t* w, uint32_t units, XmTree* tree, Text* out) {
  uint64_t bytes = 0;
  char buf[4];
  for (uint32_t i = 0; i < units; ++i) {
    const size_t k = utf8Of(w[i], buf);
    if (k == 0) return Conv::Unconvertible;
    bytes += k;
  }
  auto* dst = static_cast<char*>(treeItem(tree, bytes));
  if (dst == nullptr) return Conv::NoMemory;
  size_t at = 0;
  for (uint32_t i = 0; i < units; ++i) at += utf8Of(w[i], dst + at);
  *out = {dst, static_cast<uint32_t>(bytes)};
  return Conv::Ok;
}

// The characters of `units` octets of the application's narrow text, as a
// new item of the tree.
Conv widen(const char* s, uint32_t units, XmTree* tree, Text* out) {
  auto* dst = static_cast<wchar_t*>(treeItem(tree, (uint64_t{units} + 1) * kWideUnit));
  if (dst == nullptr) return Conv::NoMemory;
  uint32_t chars = 0;
  readNarrow(s, units, [&](wchar_t c, const char*, size_t) { dst[chars++] = c; });
  *out = {dst, chars};
  return unicodeText(dst, chars) ? Conv::Ok : Conv::Unconvertible;
}

// The UTF-8 octets of `units` octets of the application's narrow text: the
// text itself where it is UTF-8 already (no copy), else a new item of the
// tree.
Conv narrowToUtf8(const char* s, uint32_t units, XmTree* tree, Text* out) {
  uint64_t bytes = 0;
  bool same = true;
  bool unconvertible = false;
  char buf[4];
  readNarrow(s, units, [&](wchar_t c, const char* first, size_t r) {
    const size_t k = utf8Of(c, buf);
    unconvertible = unconvertible || k == 0;
    same = same && k == r && std::memcmp(buf, first, k) == 0;
    bytes += k;
  });
  if (unconvertible) return Conv::Unconvertible;
  if (same) {
    *out = {s, units};
    return Conv::Ok;
  }
  auto* dst = static_cast<char*>(treeItem(tree, bytes));
  if (dst == nullptr) return Conv::NoMemory;
  size_t at = 0;
  readNarrow(s, units, [&](wchar_t c, const char*, size_t) { at += utf8Of(c, dst + at); });
  *out = {dst, static_cast<uint32_t>(bytes)};
  return Conv::Ok;
}

// The text of a bound value (not NULL, not in chunks) in units of its C
// type; `max` bounds the search for a terminator (the text is longer than
// `max` when the count says so).
Text boundText(const RDA_CliParm* p, const Len& len, bool wide, uint32_t max) {
  if (len.kind == LenKind::Empty) return {wide ? static_cast<const void*>(L"") : "", 0};
  if (len.kind == LenKind::Given) return {p->value, wide ? len.n / kWideUnit : len.n};
  if (wide) {
    const auto* w = static_cast<const wchar_t*>(p->value);
    return {w, static_cast<uint32_t>(wcsnlen(w, max))};
  }
  return {p->value, static_cast<uint32_t>(strnlen(static_cast<const char*>(p->value), max))};
}

constexpr uint32_t kNoLimit = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

// ---------------------------------------------------------------------------
// The character converters.

enum class Form { Narrow, Wide };
enum class Chunks { None, Split, Join };
struct CharConv {
  const char* name;
  const char* item;
  Form source;
  Form target;
  bool varying;
  Chunks chunks;
};

RDAXOPENSQLDataDescr* charDescr(const CharConv& c, XmTree* tree, uint32_t nullable, int32_t size) {
  if (c.target == Form::Narrow)
    return c.varying ? rda_createXOPENVarCharType(tree, nullable, nullptr, nullptr, size)
                     : rda_createXOPENCharType(tree, nullable, nullptr, nullptr, size, 0);
  return c.varying ? rda_createXOPENWVarCharType(tree, nullable, nullptr, nullptr, size)
                   : rda_createXOPENWCharType(tree, nullable, nullptr, nullptr, size, 0);
}

uint32_t charKind(const CharConv& c) {
  if (c.target == Form::Narrow) return c.varying ? RDA_SQLVAL_VARCHAR : RDA_SQLVAL_CHAR;
  return c.varying ? RDA_SQLVAL_WVARCHAR : RDA_SQLVAL_WCHAR;
}

// One value per chunk, and a NULL one after a last chunk of exactly the
// chunk size; an empty value when there is no chunk.
template <class AddPart>
bool splitChunks(const RDA_CliParm* p, XmTree* tree, RDASQLValList* list, AddPart addPart) {
  const RDA_CliChunk* last = nullptr;
  for (const RdaCliLink* l = p->chunks->next; l != nullptr && l != p->chunks; l = l->next) {
    last = reinterpret_cast<const RDA_CliChunk*>(l);
    if (!addPart(last->data, last->used)) return false;
  }
  if (last == nullptr) return addPart(nullptr, 0);
  return last->used != kRdaCliChunkSize || addNull(tree, list, kIndNull);
}

// The same for the octets of one buffer, cut into parts of the chunk size.
template <class AddPart>
bool splitBuffer(const uint8_t* data, uint32_t n, XmTree* tree, RDASQLValList* list, AddPart addPart) {
  uint32_t part = 0;
  for (uint32_t at = 0; at < n; at += part) {
    part = std::min(n - at, kRdaCliChunkSize);
    if (!addPart(data + at, part)) return false;
  }
  if (n == 0) return addPart(nullptr, 0);
  return part != kRdaCliChunkSize || addNull(tree, list, kIndNull);
}

int32_t charFamily(const CharConv& c, RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec,
                   RDASQLValList* list, XmTree* tree) {
  const Len len = lengthOf(p);
  if (len.kind == LenKind::Bad) return badLength(stmt, c.name, p);
  const bool inChunks = c.chunks != Chunks::None && chunked(p);
  const bool isNull = len.kind == LenKind::Null || len.kind == LenKind::Empty || (p->value == nullptr && !inChunks);
  *spec = charDescr(c, tree, isNull ? kNullableDefault : kNotNullable, sizeOf(p));
  if (*spec == nullptr) return specFailed(c.name, c.item);
  const uint32_t kind = charKind(c);
  if (isNull) {
    return addNull(tree, list, len.kind == LenKind::Empty ? kIndEmptyText : kIndNull) ? 1 : valFailed(c.name, c.item);
  }
  auto addPart = [&](const uint8_t* data, uint32_t n) { return addText(tree, list, kind, data, n, 0); };
  Text text;
  if (inChunks) {
    uint8_t* joined = nullptr;
    uint32_t octets = 0;
    if (!joinChunks(p, tree, &joined, &octets)) return valFailed(c.name, c.item);
    // Wide text is whole characters: pieces whose octets end inside one
    // would lose its first octets.
    if (c.source == Form::Wide && octets % kWideUnit != 0) return badLength(stmt, c.name, p);
    text = {joined, c.source == Form::Wide ? octets / kWideUnit : octets};
  } else {
    text = boundText(p, len, c.source == Form::Wide, kNoLimit);
  }
  // A surrogate (half of a UTF-16 pair, alone) or a value beyond U+10FFFF
  // is no character: no text of the server holds it.
  if (c.source == Form::Wide && !unicodeText(static_cast<const wchar_t*>(text.data), text.units)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: the wide text holds a value that is no character\n", c.name);
    return refusedAssignment(stmt, c.name, p, kNoCharacter);
  }
  Conv r = Conv::Ok;
  const void* given = text.data;
  if (c.source == Form::Wide && c.target == Form::Narrow) {
    r = narrow(static_cast<const wchar_t*>(text.data), text.units, tree, &text);
    if (r == Conv::Unconvertible)
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: qvwcstombs failed to convert from WCHAR to CHAR\n", c.name);
  } else if (c.source == Form::Narrow && c.target == Form::Wide) {
    r = widen(static_cast<const char*>(text.data), text.units, tree, &text);
  } else if (c.source == Form::Narrow) {
    r = narrowToUtf8(static_cast<const char*>(text.data), text.units, tree, &text);
  }
  if (r == Conv::Unconvertible)
    return refusedAssignment(stmt, c.name, p, c.source == Form::Wide ? kNoCharacter : kNotLocaleText);
  if (r == Conv::NoMemory) return valFailed(c.name, c.item);
  if (inChunks && c.chunks == Chunks::Split) {
    // Parts as they came when the text needed no conversion.
    const bool ok = text.data == given ? splitChunks(p, tree, list, addPart)
                                       : splitBuffer(static_cast<const uint8_t*>(text.data), text.units, tree, list,
                                                     addPart);
    return ok ? 1 : valFailed(c.name, c.item);
  }
  return addText(tree, list, kind, text.data, text.units, 0) ? 1 : valFailed(c.name, c.item);
}

// ---------------------------------------------------------------------------
// Text to numbers.

// The text of a text-to-number parameter (narrowed when wide), at most
// kRdaCliNumericText characters; false after a trace when it cannot be had.
// A text longer than that is more digits than any number the server
// takes: 22003.
bool numberText(RDA_CliHSTMT* stmt, const char* fn, const RDA_CliParm* p, const Len& len, bool wide, XmTree* tree,
                Text* out, const char* tooLong) {
  Text t = boundText(p, len, wide, kRdaCliNumericText + 1);
  if (t.units > kRdaCliNumericText) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "%s", tooLong);
    outOfRange(stmt, fn, p, kTooManyDigits);
    return false;
  }
  if (wide) {
    const Conv r = narrow(static_cast<const wchar_t*>(t.data), t.units, tree, &t);
    if (r != Conv::Ok) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: qvwcstombs failed to convert from WCHAR to CHAR\n", fn);
      if (r == Conv::Unconvertible) refusedAssignment(stmt, fn, p, kNoCharacter);
      return false;
    }
  }
  if (t.units > kRdaCliNumericText) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "%s", tooLong);
    outOfRange(stmt, fn, p, kTooManyDigits);
    return false;
  }
  *out = t;
  return true;
}

// The descriptor and value of cToX and wcToX.
int32_t textToNumber(const char* fn, bool wide, RDA_CliHSTMT* stmt, const RDA_CliParm* p,
                     RDAXOPENSQLDataDescr** spec, RDASQLValList* list, XmTree* tree) {
  const Len len = lengthOf(p);
  if (len.kind == LenKind::Bad) return badLength(stmt, fn, p);
  const bool isNull = nullValue(p, len);
  const uint32_t nullable = isNull ? kNullableDefault : kNotNullable;
  const int32_t size = sizeOf(p);
  uint32_t kind = 0;
  const char* item = nullptr;
  switch (p->sqlType) {
    case RDA_CLI_SQL_BIT:
    case RDA_CLI_SQL_TINYINT:
    case RDA_CLI_SQL_SMALLINT:
      *spec = rda_createXOPENSmallIntType(tree, nullable, nullptr, size, kRadixDecimal);
      kind = RDA_SQLVAL_SMALLINT;
      item = "smallIntItem";
      break;
    case RDA_CLI_SQL_INTEGER:
      *spec = rda_createXOPENIntegerType(tree, nullable, nullptr, size, kRadixDecimal);
      kind = RDA_SQLVAL_INTEGER;
      item = "integerItem";
      break;
    case RDA_CLI_SQL_FLOAT:
      *spec = rda_createXOPENFloatType(tree, nullable, nullptr, size, kFloatSecond);
      kind = RDA_SQLVAL_FLOAT;
      item = "floatItem";
      break;
    case RDA_CLI_SQL_REAL:
      *spec = rda_createXOPENRealType(tree, nullable, nullptr, size, kFloatSecond);
      kind = RDA_SQLVAL_REAL;
      item = "realItem";
      break;
    case RDA_CLI_SQL_DOUBLE:
      *spec = rda_createXOPENDoublePrecisionType(tree, nullable, nullptr, size, kFloatSecond);
      kind = RDA_SQLVAL_DOUBLE;
      item = "doubleItem";
      break;
    default:
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: invalid SQL type %d\n", fn, static_cast<int>(p->sqlType));
      return 0;
  }
  if (*spec == nullptr) return specFailed(fn, item);
  if (isNull) return addNull(tree, list, kIndNull) ? 1 : valFailed(fn, item);

  char tooLong[64];
  std::snprintf(tooLong, sizeof tooLong, "*** %s: input string length exceeds limit\n", fn);
  Text t;
  if (!numberText(stmt, fn, p, len, wide, tree, &t, tooLong)) return 0;
  const RdaCliNumber n = RDA_cliReadNumber(static_cast<const char*>(t.data), t.units);
  if (n.kind == RdaCliNumberKind::None) return refusedAssignment(stmt, fn, p, kNoNumber);
  if (n.kind == RdaCliNumberKind::TooLarge) return outOfRange(stmt, fn, p, kBeyondDouble);
  if (kind == RDA_SQLVAL_SMALLINT || kind == RDA_SQLVAL_INTEGER) {
    // The whole part ("1.5" and "2E3" are numbers too); a fraction dropped
    // is told.
    const Range r = rangeOf(p->sqlType);
    if (!n.wholeFits || n.whole < r.lo || n.whole > r.hi || (p->sqlType == RDA_CLI_SQL_BIT && n.value < 0))
      return outOfRange(stmt, fn, p, outsideOf(p->sqlType));
    if (n.fraction) fractionDropped(stmt, p);
    return addInteger(tree, list, kind, static_cast<int32_t>(n.whole)) ? 1 : valFailed(fn, item);
  }
  return addReal(tree, list, kind, n.value) ? 1 : valFailed(fn, item);
}

// ---------------------------------------------------------------------------
// Dates and times as text.

using Stamp = RdaCliStampKind;

// Why a text is refused as a date, time or timestamp parameter: it holds
// no literal the type takes (empty, too long, a literal of a type this one
// does not take, or none at all), or one with a field out of its range, or
// one the type would cut.
enum class StampRefusal { None, Empty, TooLong, OtherKind, NoLiteral, Impossible, Dropped };

// The longest text read as a date or time, blanks around it aside: an
// escape clause of a timestamp with nine fraction digits and blanks within.
constexpr size_t kStampTextMax = 63;

// The text of a bound value in ASCII, blanks (and NULs after it) around it
// left out, at `out` (room for kStampTextMax characters and a NUL); a wide
// character beyond ASCII becomes one that no date or time holds. False for
// a longer text.
template <class Ch>
bool stampAscii(const Ch* s, uint32_t n, char* out, size_t* count) {
  while (n > 0 && s[0] == Ch(' ')) ++s, --n;
  while (n > 0 && (s[n - 1] == Ch(' ') || s[n - 1] == Ch(0))) --n;
  if (n > kStampTextMax) return false;
  if constexpr (sizeof(Ch) == 1) {
    std::memcpy(out, s, n);  // other bytes are no digits or signs either
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      const auto c = static_cast<uint32_t>(s[i]);
      out[i] = c < 0x80 ? static_cast<char>(c) : '\x7F';
    }
  }
  out[n] = '\0';
  *count = n;
  return true;
}

bool blank(char c) { return c == ' '; }

// An ODBC escape clause of a date, time or timestamp literal: "{d '...'}",
// "{t '...'}" or "{ts '...'}", the letters in any case, blanks between the
// parts. The quoted value in *value, *count and the kind its letters name.
bool escapeClause(const char* s, size_t n, const char** value, size_t* count, Stamp* kind) {
  size_t i = 1;  // s[0] is '{'
  while (i < n && blank(s[i])) ++i;
  const size_t word = i;
  while (i < n && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  const std::string_view w(s + word, i - word);
  const auto is = [&](const char* name) {
    return w.size() == std::strlen(name) &&
           std::equal(w.begin(), w.end(), name, [](char a, char b) { return std::tolower(a) == b; });
  };
  if (is("d")) *kind = Stamp::Date;
  else if (is("t")) *kind = Stamp::Time;
  else if (is("ts")) *kind = Stamp::Timestamp;
  else return false;
  while (i < n && blank(s[i])) ++i;
  if (i == n || s[i] != '\'') return false;
  const size_t first = ++i;
  while (i < n && s[i] != '\'') ++i;
  if (i == n) return false;
  *value = s + first;
  *count = i - first;
  ++i;
  while (i < n && blank(s[i])) ++i;
  return i + 1 == n && s[i] == '}';
}

// `n` decimal digits of `v` at `out`; the end.
char* digitsAt(char* out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i, v /= 10) out[i] = static_cast<char>('0' + v % 10);
  return out + n;
}
char* dateAt(char* out, const RdaCliTimestamp& t) {
  out = digitsAt(out, static_cast<uint32_t>(t.year), 4);
  *out++ = '-';
  out = digitsAt(out, static_cast<uint32_t>(t.month), 2);
  *out++ = '-';
  return digitsAt(out, static_cast<uint32_t>(t.day), 2);
}
char* timeAt(char* out, const RdaCliTimestamp& t) {
  out = digitsAt(out, static_cast<uint32_t>(t.hour), 2);
  *out++ = ':';
  out = digitsAt(out, static_cast<uint32_t>(t.minute), 2);
  *out++ = ':';
  return digitsAt(out, static_cast<uint32_t>(t.second), 2);
}

// Reads the text given for a parameter of SQL type `target` as ODBC takes
// character data for it, and writes at `out` (room for 30 characters) the
// value sent: "yyyy-mm-dd", "hh:mm:ss", or the two joined by a blank with
// the fraction digits given. A date takes a date, or a timestamp at
// midnight; a time a time, or a timestamp without a fraction (its date is
// left out); a timestamp any of the three, a date at midnight and a time on
// the current date. A timestamp whose time a date would drop, or whose
// fraction a time would drop (or digits beyond nanoseconds that are not 0),
// is refused rather than cut.
StampRefusal stampParameter(const char* text, size_t n, Stamp target, char* out, size_t* count) {
  RdaCliStampText r{};
  if (n > 0 && text[0] == '{') {
    const char* value = nullptr;
    size_t length = 0;
    Stamp named = Stamp::Date;
    if (!escapeClause(text, n, &value, &length, &named) || !RDA_cliReadStampText(value, length, &r) ||
        r.kind != named)
      return StampRefusal::NoLiteral;
  } else if (!RDA_cliReadStampText(text, n, &r)) {
    return StampRefusal::NoLiteral;
  }
  if (r.kind != Stamp::Timestamp && target != Stamp::Timestamp && r.kind != target) return StampRefusal::OtherKind;
  if (!RDA_cliValidStamp(r.fields, r.kind)) return StampRefusal::Impossible;
  const RdaCliTimestamp& f = r.fields;
  if (r.fractionCut) return StampRefusal::Dropped;
  if (r.kind == Stamp::Timestamp && target == Stamp::Date && (f.hour != 0 || f.minute != 0 || f.second != 0 || f.fraction != 0))
    return StampRefusal::Dropped;
  if (r.kind == Stamp::Timestamp && target == Stamp::Time && f.fraction != 0) return StampRefusal::Dropped;
  // A value already in the type's layout goes as it is.
  if (r.fixed && r.kind == target && text[0] != '{') {
    std::memcpy(out, text, n);
    out[n] = '\0';
    *count = n;
    return StampRefusal::None;
  }
  char* at = out;
  switch (target) {
    case Stamp::Date:
      at = dateAt(at, f);
      break;
    case Stamp::Time:
      at = timeAt(at, f);
      break;
    case Stamp::Timestamp: {
      RdaCliTimestamp day = f;
      if (r.kind == Stamp::Time) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        day.year = static_cast<int16_t>(local.tm_year + 1900);
        day.month = static_cast<int16_t>(local.tm_mon + 1);
        day.day = static_cast<int16_t>(local.tm_mday);
      }
      at = dateAt(at, day);
      *at++ = ' ';
      at = timeAt(at, f);
      if (r.fractionDigits > 0) {
        uint32_t v = f.fraction;
        for (int d = r.fractionDigits; d < 9; ++d) v /= 10;
        *at++ = '.';
        at = digitsAt(at, v, r.fractionDigits);
      }
      break;
    }
  }
  *at = '\0';
  *count = static_cast<size_t>(at - out);
  return StampRefusal::None;
}

// The diagnostic of a refused date or time, which names the parameter and
// says why: a text that holds none of the literals the type takes is 22005
// (22018 to ODBC 3 applications); fields out of their ranges, or a value
// the type would cut, 22008 (22007).
int32_t stampRefused(RDA_CliHSTMT* stmt, const char* fn, const RDA_CliParm* p, StampRefusal why, Stamp target) {
  const bool overflow = why == StampRefusal::Impossible || why == StampRefusal::Dropped;
  const char* state = overflow ? "Datetime field overflow"
                      : target == Stamp::Date ? "Data value is not a valid ODBC-date-literal or ODBC-timestamp-literal"
                      : target == Stamp::Time ? "Data value is not a valid ODBC-time-literal or ODBC-timestamp-literal"
                                              : "Data value is not a valid ODBC-date-literal, ODBC-time-literal or "
                                                "ODBC-timestamp-literal";
  const char* reason = "its text is no date, time or timestamp literal";
  switch (why) {
    case StampRefusal::Empty: reason = "its text is empty"; break;
    case StampRefusal::TooLong: reason = "its text is longer than any date, time or timestamp literal"; break;
    case StampRefusal::OtherKind:
      reason = target == Stamp::Date ? "its text is a time, which a DATE does not take"
                                     : "its text is a date, which a TIME does not take";
      break;
    case StampRefusal::Impossible: reason = "a field of its value is out of range"; break;
    case StampRefusal::Dropped: reason = "its value has a part the parameter's type drops"; break;
    default: break;
  }
  char text[300];
  std::snprintf(text, sizeof text, "%s - parameter %u: %s", state, static_cast<unsigned>(p->number), reason);
  TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: %s\n", fn, text);
  if (stmt == nullptr) return 0;
  RDA_cliAddSQLState(&stmt->errors, overflow ? "22008" : "22005", 0, text, stmt->tree);
  return 0;
}

int32_t textToDateTime(const char* fn, bool wide, RDA_CliHSTMT* stmt, const RDA_CliParm* p,
                       RDAXOPENSQLDataDescr** spec, RDASQLValList* list, XmTree* tree) {
  const Len len = lengthOf(p);
  if (len.kind == LenKind::Bad) return badLength(stmt, fn, p);
  int32_t field = 0;
  Stamp target = Stamp::Date;
  switch (p->sqlType) {
    case RDA_CLI_SQL_DATE:
      field = kFieldDate;
      break;
    case RDA_CLI_SQL_TIME:
      field = kFieldTime;
      target = Stamp::Time;
      break;
    case RDA_CLI_SQL_TIMESTAMP:
      field = kFieldTimestamp;
      target = Stamp::Timestamp;
      break;
    default:
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: invalid SQL type %d\n", fn, static_cast<int>(p->sqlType));
      return 0;
  }
  const bool isNull = nullValue(p, len);
  *spec = rda_createXOPENDateTimeType(tree, isNull ? kNullableDefault : kNotNullable, nullptr, field, nullptr);
  if (*spec == nullptr) return specFailed(fn, "dateTimeItem");
  if (isNull) return addNull(tree, list, kIndNull) ? 1 : valFailed(fn, "dateTimeItem");
  // A terminated text is the application's promise of a terminator.
  const Text t = boundText(p, len, wide, kNoLimit);
  char text[kStampTextMax + 1];
  size_t n = 0;
  const bool fits = wide ? stampAscii(static_cast<const wchar_t*>(t.data), t.units, text, &n)
                         : stampAscii(static_cast<const char*>(t.data), t.units, text, &n);
  char sent[32];
  size_t count = 0;
  const StampRefusal why = !fits    ? StampRefusal::TooLong
                           : n == 0 ? StampRefusal::Empty
                                    : stampParameter(text, n, target, sent, &count);
  if (why != StampRefusal::None) return stampRefused(stmt, fn, p, why, target);
  return addText(tree, list, RDA_SQLVAL_DATETIME, sent, static_cast<uint32_t>(count), 0) ? 1
                                                                                        : valFailed(fn, "dateTimeItem");
}

// ---------------------------------------------------------------------------
// Binary numbers.

// The integer at the value pointer, read as its C type; 0 without a value.
int64_t integerOf(const RDA_CliParm* p) {
  if (p->value == nullptr) return 0;
  switch (p->cType) {
    case RDA_CLI_C_ULONG: {
      uint32_t v;
      std::memcpy(&v, p->value, sizeof v);
      return v;
    }
    case RDA_CLI_C_SLONG:
    case RDA_CLI_C_LONG: {
      int32_t v;
      std::memcpy(&v, p->value, sizeof v);
      return v;
    }
    case RDA_CLI_C_USHORT: {
      uint16_t v;
      std::memcpy(&v, p->value, sizeof v);
      return v;
    }
    case RDA_CLI_C_SSHORT:
    case RDA_CLI_C_SHORT: {
      int16_t v;
      std::memcpy(&v, p->value, sizeof v);
      return v;
    }
    case RDA_CLI_C_TINYINT:  // a signed byte (SQL_C_UTINYINT is the unsigned one)
      return *static_cast<const int8_t*>(p->value);
    default:  // BIT: one unsigned byte
      return *static_cast<const uint8_t*>(p->value);
  }
}

double realOf(const RDA_CliParm* p) {
  if (p->value == nullptr) return 0;
  if (p->cType == RDA_CLI_C_FLOAT) {
    float f;
    std::memcpy(&f, p->value, sizeof f);
    return f;
  }
  double d;
  std::memcpy(&d, p->value, sizeof d);
  return d;
}

// The shortest text that reads back as the same double (or, for a float,
// the same float): at most 17 (9) significant digits, positional unless
// the exponent form is shorter, with '.' as the point whatever the locale.
size_t printReal(double v, bool single, char* out) {
  if (!std::isfinite(v)) return static_cast<size_t>(std::snprintf(out, kPrinted, "%g", v));  // inf, -inf, nan
  const int n = rda_cliShortestDigits(v, single);
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.*e", n - 1, v);
  const int exponent = std::atoi(std::strchr(digits, 'e') + 1);
  // Positional: as many decimals as the significant digits need.
  char positional[kPrinted];
  const int decimals = std::max(0, n - 1 - exponent);
  std::snprintf(positional, sizeof positional, "%.*f", decimals, v);
  const char* chosen = std::strlen(positional) <= std::strlen(digits) ? positional : digits;
  std::snprintf(out, kPrinted, "%s", chosen);
  // The C library writes the locale's point.
  const char localePoint = *std::localeconv()->decimal_point;
  if (localePoint != '.')
    if (char* point = std::strchr(out, localePoint)) *point = '.';
  return std::strlen(out);
}

// The number printed as xToV, lToN and sToN print it.
size_t printNumber(const RDA_CliParm* p, char* out, bool shortForms) {
  int n = 0;
  switch (p->cType) {
    case RDA_CLI_C_ULONG:
      n = std::snprintf(out, kPrinted, "%lu", static_cast<unsigned long>(integerOf(p)));
      break;
    case RDA_CLI_C_USHORT:
      n = shortForms ? std::snprintf(out, kPrinted, "%hu", static_cast<unsigned short>(integerOf(p)))
                     : std::snprintf(out, kPrinted, "%u", static_cast<unsigned>(integerOf(p)));
      break;
    case RDA_CLI_C_SLONG:
    case RDA_CLI_C_LONG:
      n = std::snprintf(out, kPrinted, "%ld", static_cast<long>(integerOf(p)));
      break;
    case RDA_CLI_C_SSHORT:
    case RDA_CLI_C_SHORT:
      n = shortForms ? std::snprintf(out, kPrinted, "%hd", static_cast<short>(integerOf(p)))
                     : std::snprintf(out, kPrinted, "%d", static_cast<int>(integerOf(p)));
      break;
    case RDA_CLI_C_BIT:
    case RDA_CLI_C_TINYINT:
      n = std::snprintf(out, kPrinted, "%d", static_cast<int>(integerOf(p)));
      break;
    case RDA_CLI_C_FLOAT:
      return printReal(realOf(p), true, out);
    default:
      return printReal(realOf(p), false, out);
  }
  return n < 0 ? 0 : std::min(static_cast<size_t>(n), kPrinted - 1);
}

int32_t numberToText(const char* fn, bool wide, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec,
                     RDASQLValList* list, XmTree* tree) {
  const bool isNull = isNullInd(p);
  const uint32_t nullable = isNull ? kNullableDefault : kNotNullable;
  *spec = wide ? rda_createXOPENWVarCharType(tree, nullable, nullptr, nullptr, sizeOf(p))
               : rda_createXOPENVarCharType(tree, nullable, nullptr, nullptr, sizeOf(p));
  const char* item = wide ? "wvarcharItem" : "varcharItem";
  if (*spec == nullptr) return specFailed(fn, item);
  if (isNull) return addNull(tree, list, kIndNull) ? 1 : valFailed(fn, item);
  char printed[kPrinted];
  const size_t n = printNumber(p, printed, false);
  if (!wide) return addText(tree, list, RDA_SQLVAL_VARCHAR, printed, static_cast<uint32_t>(n), 0) ? 1 : valFailed(fn, item);
  wchar_t widened[kPrinted];
  for (size_t i = 0; i < n; ++i) widened[i] = static_cast<unsigned char>(printed[i]);
  return addText(tree, list, RDA_SQLVAL_WVARCHAR, widened, static_cast<uint32_t>(n), 0) ? 1 : valFailed(fn, item);
}

int32_t numberToNumeric(const char* fn, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* list,
                        XmTree* tree) {
  if (isNullInd(p)) {
    TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: Null data\n", fn);
    *spec = rda_createXOPENNumericType(tree, kNullableDefault, nullptr, 0, p->scale);
    if (*spec == nullptr) return specFailed(fn, "numericItem");
    return addNull(tree, list, kIndNull) ? 1 : valFailed(fn, "numericItem");
  }
  char printed[kPrinted];
  const size_t n = printNumber(p, printed, true);
  *spec = rda_createXOPENNumericType(tree, kNotNullable, nullptr, static_cast<int32_t>(n), p->scale);
  if (*spec == nullptr) return specFailed(fn, "numericItem");
  return addNumeric(tree, list, printed, static_cast<uint32_t>(n), 0) ? 1 : valFailed(fn, "numericItem");
}

// INTEGER or SMALLINT of a binary integer.
int32_t integerTo(const char* fn, bool smallint, RDA_CliHSTMT* stmt, const RDA_CliParm* p,
                  RDAXOPENSQLDataDescr** spec, RDASQLValList* list, XmTree* tree) {
  const bool isNull = isNullInd(p);
  const uint32_t nullable = isNull ? kNullableDefault : kNotNullable;
  const char* item = smallint ? "smallIntItem" : "integerItem";
  *spec = smallint ? rda_createXOPENSmallIntType(tree, nullable, nullptr, sizeOf(p), kRadixDecimal)
                   : rda_createXOPENIntegerType(tree, nullable, nullptr, sizeOf(p), kRadixDecimal);
  if (*spec == nullptr) return specFailed(fn, item);
  if (isNull) return addNull(tree, list, kIndNull) ? 1 : valFailed(fn, item);
  const int64_t v = integerOf(p);
  // A value the SQL type cannot hold would arrive as another number.
  const Range r = rangeOf(p->sqlType);
  if (v < r.lo || v > r.hi) return outOfRange(stmt, fn, p, outsideOf(p->sqlType));
  return addInteger(tree, list, smallint ? RDA_SQLVAL_SMALLINT : RDA_SQLVAL_INTEGER, static_cast<int32_t>(v))
             ? 1
             : valFailed(fn, item);
}

constexpr CharConv kCToC{"cToC", "charItem", Form::Narrow, Form::Narrow, false, Chunks::Join};
constexpr CharConv kCToV{"cToV", "varcharItem", Form::Narrow, Form::Narrow, true, Chunks::Split};
constexpr CharConv kCToWC{"cToWC", "wcharItem", Form::Narrow, Form::Wide, false, Chunks::Join};
constexpr CharConv kCToWV{"cToWV", "wvarcharItem", Form::Narrow, Form::Wide, true, Chunks::Join};
constexpr CharConv kWcToC{"wcToC", "charItem", Form::Wide, Form::Narrow, false, Chunks::Join};
constexpr CharConv kWcToV{"wcToV", "varcharItem", Form::Wide, Form::Narrow, true, Chunks::Join};
constexpr CharConv kWcToWC{"wcToWC", "wcharItem", Form::Wide, Form::Wide, false, Chunks::Join};
constexpr CharConv kWcToWV{"wcToWV", "wvarcharItem", Form::Wide, Form::Wide, true, Chunks::Join};

}  // namespace

// ---------------------------------------------------------------------------
// The converters.

int32_t cToC(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return charFamily(kCToC, stmt, p, spec, l, t);
}
int32_t cToV(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return charFamily(kCToV, stmt, p, spec, l, t);
}
int32_t cToWC(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return charFamily(kCToWC, stmt, p, spec, l, t);
}
int32_t cToWV(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return charFamily(kCToWV, stmt, p, spec, l, t);
}
int32_t wcToC(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return charFamily(kWcToC, stmt, p, spec, l, t);
}
int32_t wcToV(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return charFamily(kWcToV, stmt, p, spec, l, t);
}
int32_t wcToWC(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return charFamily(kWcToWC, stmt, p, spec, l, t);
}
int32_t wcToWV(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return charFamily(kWcToWV, stmt, p, spec, l, t);
}

// A text for a NUMERIC or DECIMAL: sent as the digits it holds (wide text
// narrowed first), for the server to read as it reads a literal; narrow and
// wide texts alike.
int32_t textToNumeric(const char* fn, bool wide, RDA_CliHSTMT* stmt, const RDA_CliParm* p,
                      RDAXOPENSQLDataDescr** spec, RDASQLValList* list, XmTree* tree) {
  const Len len = lengthOf(p);
  if (len.kind == LenKind::Bad) return badLength(stmt, fn, p);
  const bool isNull = nullValue(p, len);
  char tooLong[80];
  std::snprintf(tooLong, sizeof tooLong, "*** %s: input string length exceeds limit for numericItem\n", fn);
  Text t{"", 0};
  if (!isNull && !numberText(stmt, fn, p, len, wide, tree, &t, tooLong)) return 0;
  *spec = rda_createXOPENNumericType(tree, isNull ? kNullableDefault : kNotNullable, nullptr, 0, p->scale);
  if (*spec == nullptr) return specFailed(fn, "numericItem");
  if (isNull) return addNull(tree, list, kIndNull) ? 1 : valFailed(fn, "numericItem");
  return addNumeric(tree, list, t.data, t.units, 0) ? 1 : valFailed(fn, "numericItem");
}

int32_t cToN(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* list, XmTree* tree) {
  return textToNumeric("cToN", false, stmt, p, spec, list, tree);
}

int32_t wcToN(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* list,
              XmTree* tree) {
  return textToNumeric("wcToN", true, stmt, p, spec, list, tree);
}

int32_t cToX(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return textToNumber("cToX", false, stmt, p, spec, l, t);
}
int32_t wcToX(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return textToNumber("wcToX", true, stmt, p, spec, l, t);
}
int32_t cToT(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return textToDateTime("cToT", false, stmt, p, spec, l, t);
}
int32_t wcToT(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return textToDateTime("wcToT", true, stmt, p, spec, l, t);
}

int32_t xToV(RDA_CliHSTMT*, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return numberToText("xToV", false, p, spec, l, t);
}
int32_t xToWV(RDA_CliHSTMT*, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return numberToText("xToWV", true, p, spec, l, t);
}
int32_t lToN(RDA_CliHSTMT*, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return numberToNumeric("lToN", p, spec, l, t);
}
int32_t sToN(RDA_CliHSTMT*, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return numberToNumeric("sToN", p, spec, l, t);
}
int32_t lToI(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return integerTo("lToI", false, stmt, p, spec, l, t);
}
int32_t ulToI(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return integerTo("ulToI", false, stmt, p, spec, l, t);
}
int32_t lToS(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return integerTo("lToS", true, stmt, p, spec, l, t);
}
int32_t sToS(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return integerTo("sToS", true, stmt, p, spec, l, t);
}
int32_t usToS(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return integerTo("usToS", true, stmt, p, spec, l, t);
}
int32_t bitToBit(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l,
                 XmTree* t) {
  return integerTo("bitToBit", true, stmt, p, spec, l, t);
}
int32_t tiToTi(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* l, XmTree* t) {
  return integerTo("tiToTi", true, stmt, p, spec, l, t);
}

namespace {

// The descriptor and value of a binary number (`v`, read from the
// parameter's C type) for a numeric SQL type: NUMERIC and DECIMAL as DOUBLE
// PRECISION, INTEGER and the small integer types the whole part (what the
// type cannot hold refused, a fraction dropped told), FLOAT, REAL and
// DOUBLE as they are.
int32_t binaryNumberTo(const char* fn, double v, RDA_CliHSTMT* stmt, const RDA_CliParm* p,
                       RDAXOPENSQLDataDescr** spec, RDASQLValList* list, XmTree* tree) {
  const bool isNull = isNullInd(p);
  const uint32_t nullable = isNull ? kNullableDefault : kNotNullable;
  const int32_t size = sizeOf(p);
  uint32_t kind = 0;
  const char* item = nullptr;
  switch (p->sqlType) {
    case RDA_CLI_SQL_NUMERIC:
    case RDA_CLI_SQL_DECIMAL:
    case RDA_CLI_SQL_DOUBLE:
      *spec = rda_createXOPENDoublePrecisionType(tree, nullable, nullptr, size, kFloatSecond);
      kind = RDA_SQLVAL_DOUBLE;
      item = "doubleItem";
      break;
    case RDA_CLI_SQL_INTEGER:
      *spec = rda_createXOPENIntegerType(tree, nullable, nullptr, size, kRadixDecimal);
      kind = RDA_SQLVAL_INTEGER;
      item = "integerItem";
      break;
    case RDA_CLI_SQL_SMALLINT:
    case RDA_CLI_SQL_TINYINT:
    case RDA_CLI_SQL_BIT:
      *spec = rda_createXOPENSmallIntType(tree, nullable, nullptr, size, kRadixDecimal);
      kind = RDA_SQLVAL_SMALLINT;
      item = "smallIntItem";
      break;
    case RDA_CLI_SQL_FLOAT:
      *spec = rda_createXOPENFloatType(tree, nullable, nullptr, size, kFloatSecond);
      kind = RDA_SQLVAL_FLOAT;
      item = "floatItem";
      break;
    case RDA_CLI_SQL_REAL:
      *spec = rda_createXOPENRealType(tree, nullable, nullptr, size, kFloatSecond);
      kind = RDA_SQLVAL_REAL;
      item = "realItem";
      break;
    default:
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** %s: invalid SQL type %d\n", fn, static_cast<int>(p->sqlType));
      return 0;
  }
  if (*spec == nullptr) return specFailed(fn, item);
  if (isNull) return addNull(tree, list, kIndNull) ? 1 : valFailed(fn, item);
  if (kind == RDA_SQLVAL_INTEGER || kind == RDA_SQLVAL_SMALLINT) {
    // Truncated toward zero; what the SQL type cannot hold is refused, a
    // fraction dropped is told. NaN fails the comparison.
    const double whole = std::trunc(v);
    const Range r = rangeOf(p->sqlType);
    if (!(whole >= static_cast<double>(r.lo) && whole <= static_cast<double>(r.hi)) ||
        (p->sqlType == RDA_CLI_SQL_BIT && v < 0))
      return outOfRange(stmt, fn, p, std::isnan(v) ? "its value is not a number (NaN)" : outsideOf(p->sqlType));
    if (whole != v) fractionDropped(stmt, p);
    return addInteger(tree, list, kind, static_cast<int32_t>(whole)) ? 1 : valFailed(fn, item);
  }
  return addReal(tree, list, kind, v) ? 1 : valFailed(fn, item);
}

}  // namespace

int32_t dbOrFToX(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* list,
                 XmTree* tree) {
  return binaryNumberTo("dbOrFToX", realOf(p), stmt, p, spec, list, tree);
}

int32_t iToR(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* list,
             XmTree* tree) {
  // Every 32-bit integer is a double exactly.
  return binaryNumberTo("iToR", static_cast<double>(integerOf(p)), stmt, p, spec, list, tree);
}

int32_t lbToB(RDA_CliHSTMT* stmt, const RDA_CliParm* p, RDAXOPENSQLDataDescr** spec, RDASQLValList* list,
              XmTree* tree) {
  constexpr const char* fn = "lbtoB";
  constexpr const char* item = "BinaryItem";
  const Len len = p->lenInd == nullptr ? Len{LenKind::Null, 0} : lengthOf(p);
  if (len.kind == LenKind::Bad || len.kind == LenKind::Nts) return badLength(stmt, fn, p);
  const bool inChunks = chunked(p);
  if (len.kind == LenKind::Null || (p->value == nullptr && !inChunks)) {
    *spec = rda_createXOPENBitVaryingType(tree, kNullableDefault, nullptr, 0);
    if (*spec == nullptr) return specFailed(fn, item);
    return addNull(tree, list, kIndNull) ? 1 : valFailed(fn, item);
  }
  if (inChunks) {
    uint64_t total = 0;
    for (const RdaCliLink* l = p->chunks->next; l != nullptr && l != p->chunks; l = l->next)
      total += reinterpret_cast<const RDA_CliChunk*>(l)->used;
    const auto length = static_cast<int32_t>(std::min<uint64_t>(total, std::numeric_limits<int32_t>::max()));
    *spec = rda_createXOPENBitVaryingType(tree, kNotNullable, nullptr, length);
    if (*spec == nullptr) return specFailed(fn, item);
    const bool ok =
        splitChunks(p, tree, list, [&](const uint8_t* data, uint32_t n) { return addBits(tree, list, data, n); });
    return ok ? 1 : valFailed(fn, item);
  }
  const uint32_t n = len.kind == LenKind::Given ? len.n : 0;  // an empty value
  *spec = rda_createXOPENBitVaryingType(tree, kNotNullable, nullptr, static_cast<int32_t>(n));
  if (*spec == nullptr) return specFailed(fn, item);
  return addBits(tree, list, p->value, n) ? 1 : valFailed(fn, item);
}

// ---------------------------------------------------------------------------
// The matrix.

const std::array<int16_t, kRdaCliCTypes> mapCType = {
    0,   1,   2,   3,                 // -18 ULONG, -17 USHORT, -16 SLONG, -15 SSHORT
    -999, -999, -999, -999, -999, -999,  // -14 .. -9
    4,   5,   6,                      // -8 WCHAR, -7 BIT, -6 TINYINT
    -999, -999, -999,                 // -5 .. -3
    7,                                // -2 BINARY
    -999, -999,                       // -1, 0
    8,                                // 1 CHAR
    -999, -999,                       // 2, 3
    9,   10,                          // 4 LONG, 5 SHORT
    -999,                             // 6
    11,  12,  13,  14,  15,           // 7 FLOAT, 8 DOUBLE, 9 DATE, 10 TIME, 11 TIMESTAMP
};

namespace {
// An empty cell: the pair is refused.
constexpr RdaCliParamConverter o = nullptr;
}  // namespace

// Columns: ULONG USHORT SLONG SSHORT WCHAR BIT TINYINT BINARY CHAR LONG SHORT
// FLOAT DOUBLE DATE TIME TIMESTAMP. SQL_C_LONG and SQL_C_SHORT are the older
// names of SQL_C_SLONG and SQL_C_SSHORT: their columns are alike.
const std::array<RdaCliConverterRow, kRdaCliSqlRows> bufToSQLTBL = {{
    /* -10 WLONGVARCHAR */ {o, o, o, o, wcToWV, o, o, o, cToWV, o, o, o, o, o, o, o},
    /*  -9 WVARCHAR */ {xToWV, xToWV, xToWV, xToWV, wcToWV, o, o, o, cToWV, xToWV, xToWV, xToWV, xToWV, cToT, cToT, cToT},
    /*  -8 WCHAR */ {xToWV, xToWV, xToWV, xToWV, wcToWC, o, o, o, cToWC, xToWV, xToWV, xToWV, xToWV, o, o, o},
    /*  -7 BIT */ {lToS, usToS, lToS, sToS, o, bitToBit, tiToTi, o, cToX, lToS, sToS, dbOrFToX, dbOrFToX, o, o, o},
    /*  -6 TINYINT */ {lToS, usToS, lToS, sToS, o, bitToBit, tiToTi, o, cToX, lToS, sToS, dbOrFToX, dbOrFToX, o, o, o},
    /*  -5 BIGINT */ {o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o},
    /*  -4 LONGVARBINARY */ {o, o, o, o, o, o, o, lbToB, o, o, o, o, o, o, o, o},
    /*  -3 VARBINARY */ {o, o, o, o, o, o, o, lbToB, o, o, o, o, o, o, o, o},
    /*  -2 BINARY */ {o, o, o, o, o, o, o, lbToB, o, o, o, o, o, o, o, o},
    /*  -1 LONGVARCHAR */ {xToV, xToV, xToV, xToV, wcToV, o, o, o, cToV, xToV, xToV, xToV, xToV, cToT, cToT, cToT},
    /*   0 */ {o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o},
    /*   1 CHAR */ {o, o, o, o, wcToC, o, o, o, cToC, o, o, o, o, o, o, o},
    /*   2 NUMERIC */ {lToN, sToN, lToN, sToN, wcToN, lToN, lToN, o, cToN, lToN, sToN, dbOrFToX, dbOrFToX, o, o, o},
    /*   3 DECIMAL */ {lToN, sToN, lToN, sToN, wcToN, lToN, lToN, o, cToN, lToN, sToN, dbOrFToX, dbOrFToX, o, o, o},
    /*   4 INTEGER */ {ulToI, lToI, lToI, lToI, wcToX, lToI, lToI, o, cToX, lToI, lToI, dbOrFToX, dbOrFToX, o, o, o},
    /*   5 SMALLINT */ {lToS, usToS, lToS, sToS, wcToX, bitToBit, tiToTi, o, cToX, lToS, sToS, dbOrFToX, dbOrFToX, o, o, o},
    /*   6 FLOAT */ {iToR, iToR, iToR, iToR, wcToX, iToR, iToR, o, cToX, iToR, iToR, dbOrFToX, dbOrFToX, o, o, o},
    /*   7 REAL */ {iToR, iToR, iToR, iToR, wcToX, iToR, iToR, o, cToX, iToR, iToR, dbOrFToX, dbOrFToX, o, o, o},
    /*   8 DOUBLE */ {iToR, iToR, iToR, iToR, wcToX, iToR, iToR, o, cToX, iToR, iToR, dbOrFToX, dbOrFToX, o, o, o},
    /*   9 DATE */ {o, o, o, o, wcToT, o, o, o, cToT, o, o, o, o, cToT, o, cToT},
    /*  10 TIME */ {o, o, o, o, wcToT, o, o, o, cToT, o, o, o, o, o, cToT, cToT},
    /*  11 TIMESTAMP */ {o, o, o, o, wcToT, o, o, o, cToT, o, o, o, o, cToT, cToT, cToT},
    /*  12 VARCHAR */ {xToV, xToV, xToV, xToV, wcToV, o, o, o, cToV, xToV, xToV, xToV, xToV, cToT, cToT, cToT},
}};

int32_t rda_cliShortestDigits(double v, bool single) {
  const int most = single ? std::numeric_limits<float>::max_digits10 : std::numeric_limits<double>::max_digits10;
  if (!std::isfinite(v)) return most;
  char digits[64];
  int n = 1;
  for (; n < most; ++n) {
    std::snprintf(digits, sizeof digits, "%.*e", n - 1, v);
    const double back = std::strtod(digits, nullptr);
    if (single ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
  }
  return n;
}

RdaCliNumber RDA_cliReadNumber(const char* text, size_t len) {
  constexpr size_t kMax = 255;
  RdaCliNumber out;
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (len > 0 && blank(text[0])) ++text, --len;
  while (len > 0 && (blank(text[len - 1]) || text[len - 1] == '\0')) --len;
  if (len == 0 || len > kMax) return out;
  const char* dp = std::localeconv()->decimal_point;
  const char localePoint = dp != nullptr && dp[0] != '\0' ? dp[0] : '.';
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') ++i;
  const size_t intStart = i;
  while (i < len && digit(text[i])) ++i;
  const size_t intEnd = i;
  size_t fracStart = i;
  size_t fracEnd = i;
  const bool point = i < len && (text[i] == '.' || text[i] == localePoint);
  if (point) {
    fracStart = ++i;
    while (i < len && digit(text[i])) ++i;
    fracEnd = i;
  }
  if (intEnd == intStart && fracEnd == fracStart) return out;
  const bool exponent = i < len && (text[i] == 'e' || text[i] == 'E');
  if (exponent) {
    ++i;
    if (i < len && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t first = i;
    while (i < len && digit(text[i])) ++i;
    if (i == first) return out;
  }
  if (i != len) return out;
  // The C library reads the locale's point.
  char buf[kMax + 1];
  std::memcpy(buf, text, len);
  buf[len] = '\0';
  if (point) buf[intEnd] = localePoint;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(buf, &end);
  if (end != buf + len) return out;
  if (errno == ERANGE && std::isinf(v)) {
    out.kind = RdaCliNumberKind::TooLarge;
    return out;
  }
  out.kind = RdaCliNumberKind::Number;
  out.value = v;
  if (!exponent) {
    // The digits themselves: exact where a double is not.
    uint64_t w = 0;
    out.wholeFits = true;
    for (size_t k = intStart; k < intEnd && out.wholeFits; ++k) {
      const auto d = static_cast<uint64_t>(text[k] - '0');
      if (w > (static_cast<uint64_t>(INT64_MAX) - d) / 10) out.wholeFits = false;
      w = w * 10 + d;
    }
    out.whole = out.wholeFits ? (negative ? -static_cast<int64_t>(w) : static_cast<int64_t>(w)) : 0;
    for (size_t k = fracStart; k < fracEnd; ++k) out.fraction = out.fraction || text[k] != '0';
  } else {
    const double whole = std::trunc(v);
    out.wholeFits = whole > -9.2e18 && whole < 9.2e18;
    out.whole = out.wholeFits ? static_cast<int64_t>(whole) : 0;
    out.fraction = whole != v;
  }
  return out;
}

int32_t getCParamIndex(int16_t cType) {
  const int32_t index = (cType == RDA_CLI_C_DEFAULT ? 0 : cType) + kRdaCliCTypeBase;
  if (index < 0 || index >= static_cast<int32_t>(kRdaCliCTypes)) return -1;
  return mapCType[static_cast<size_t>(index)];
}

RdaCliParamConverter RDA_cliParamConverter(int16_t cType, int16_t sqlType) {
  const int32_t row = sqlType + kRdaCliSqlTypeBase;
  const int32_t column = getCParamIndex(cType);
  if (row < 0 || row >= static_cast<int32_t>(kRdaCliSqlRows) || column < 0) return nullptr;
  return bufToSQLTBL[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

int32_t rda_cliBindConvCheck(int16_t cType, int16_t sqlType) {
  return RDA_cliParamConverter(cType, sqlType) != nullptr ? 1 : 0;
}
