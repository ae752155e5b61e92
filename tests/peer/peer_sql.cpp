#include "peer/peer_sql.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <set>
#include <type_traits>

#include "common/charscpy.h"
#include "common/qvunicode.h"
#include "peer/peer_affinity.h"
#include "peer/peer_checks.h"
#include "peer/peer_catalog.h"
#include "peer/peer_escapes.h"
#include "peer/peer_rollback.h"
#include "peer/peer_tables.h"
#include "src/asn1/rda_idu.h"
#include "src/rda/rda_idubuild.h"
#include "src/rda/rda_list.h"
#include "src/rda/rda_sqlbuild.h"
#include "src/runtime/xm.h"

namespace peer {

namespace {

constexpr int32_t kDefaultVarCharLength = 255;
constexpr int32_t kDefaultNumericPrecision = 38;
// Descriptor attribute bits.
constexpr int32_t kAttrLong = 1 << 2;
constexpr int32_t kAttrParameter = 1 << 30;
constexpr int32_t kAttrOutput = 1 << 0;

std::string upper(const char* s) {
  std::string u = s != nullptr ? s : "";
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The numbers in the parentheses of a declared type ("NUMERIC(10,2)").
void typeArgs(const std::string& decl, int32_t* first, int32_t* second) {
  const size_t open = decl.find('(');
  if (open == std::string::npos) return;
  const char* p = decl.c_str() + open + 1;
  char* end = nullptr;
  const long a = std::strtol(p, &end, 10);
  if (end == p || a <= 0 || a > INT32_MAX) return;
  *first = static_cast<int32_t>(a);
  while (*end == ' ') ++end;
  if (*end != ',') return;
  p = end + 1;
  const long b = std::strtol(p, &end, 10);
  if (end != p && b >= 0 && b <= a) *second = static_cast<int32_t>(b);
}

char* dupText(XmTree* tree, const std::string& s) {
  auto* t = static_cast<char*>(_xm_allocItem(tree, static_cast<uint32_t>(s.size() + 1), 0));
  if (t != nullptr) std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// A result entry that holds only an exception.
bool addException(XmTree* tree, ExecAnswer* answer, const char* state, const int32_t* code, const std::string* text,
                  const int32_t* rowCount) {
  RDAXOPENSQLDBLExcp* e = rda_createXOPENDBLExcp(tree, rowCount);
  if (e == nullptr) return false;
  // A row count travels in the diagnostics area, whose list of records is
  // never empty: one "00000" record, which says nothing more.
  if (rowCount != nullptr && rda_addXOPENDBLExcp(tree, e, L"00000", L"", L"", nullptr) != 1) return false;
  if (state != nullptr) {
    e->sqlState = dupText(tree, state);
    if (e->sqlState == nullptr) return false;
    e->mask |= 1u << 0;
  }
  if (code != nullptr) {
    e->code = *code;
    e->mask |= 1u << 1;
  }
  if (text != nullptr) {
    e->errText = dupText(tree, *text);
    if (e->errText == nullptr) return false;
    e->mask |= 1u << 2;
  }
  void* row = rda_createResultVal(tree, e, nullptr);
  if (row == nullptr) return false;
  answer->rows.push_back(row);
  return true;
}

// A decimal number in text: optional sign, digits, optional fraction.
bool splitDecimal(std::string_view t, bool* negative, std::string* whole, std::string* fraction) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  *negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) *negative = t[i++] == '-';
  whole->clear();
  fraction->clear();
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) *whole += t[i++];
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) *fraction += t[i++];
  }
  while (i < t.size() && t[i] == ' ') ++i;
  return i == t.size() && !(whole->empty() && fraction->empty());
}

// The digit string of a value with `scale` digits after the point; false
// when the text is no number.
bool digitString(std::string_view text, int32_t scale, std::string* out) {
  bool negative = false;
  std::string whole, fraction;
  if (!splitDecimal(text, &negative, &whole, &fraction)) return false;
  const size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
  fraction.resize(static_cast<size_t>(scale), '0');
  *out = (negative && (whole != "0" || fraction.find_first_not_of('0') != std::string::npos) ? "-" : "") + whole;
  if (scale > 0) *out += "." + fraction;
  return true;
}

// A double in decimal text with `scale` digits after the point, as the
// decimal number of up to 15 significant digits it holds: digits beyond
// those would be the binary fraction's, which no one stored.
std::string realDecimal(double d, int32_t scale) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*e", kExactDigits - 1, d);
  const char* e = std::strchr(buf, 'e');
  const int exponent = e != nullptr ? std::atoi(e + 1) : 0;
  // Within 15 digits the usual rounding at the scale holds.
  if (exponent + 1 + scale <= kExactDigits || e == nullptr) {
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(scale), d);
    return buf;
  }
  std::string digits;
  for (const char* p = buf; p < e; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) digits += *p;
  const std::string sign = buf[0] == '-' ? "-" : "";
  const int point = exponent + 1;  // digits before the point
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (static_cast<size_t>(point) >= digits.size()) return sign + digits + std::string(point - digits.size(), '0');
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

bool wholeNumber(std::string_view text, int64_t* v) {
  std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(s.c_str(), &end, 10);
  while (*end == ' ') ++end;
  if (errno != 0 || *end != '\0') return false;
  *v = n;
  return true;
}

bool realNumber(std::string_view text, double* v) {
  std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  *v = d;
  return true;
}

// One value of a result row: column `col` of the statement's current row,
// or the value of a row the peer keeps (`kept`, Cursor::whole).
struct Cell {
  sqlite3_stmt* s;
  int col;
  sqlite3_value* kept;
  int type() const { return kept != nullptr ? sqlite3_value_type(kept) : sqlite3_column_type(s, col); }
  int64_t integer() const { return kept != nullptr ? sqlite3_value_int64(kept) : sqlite3_column_int64(s, col); }
  double real() const { return kept != nullptr ? sqlite3_value_double(kept) : sqlite3_column_double(s, col); }
  // The text first, then its length, as SQLite asks.
  std::string_view text() const {
    const auto* t = reinterpret_cast<const char*>(kept != nullptr ? sqlite3_value_text(kept) : sqlite3_column_text(s, col));
    const int n = kept != nullptr ? sqlite3_value_bytes(kept) : sqlite3_column_bytes(s, col);
    return t != nullptr ? std::string_view(t, static_cast<size_t>(n)) : std::string_view();
  }
  std::pair<const uint8_t*, uint32_t> blob() const {
    const auto* b = static_cast<const uint8_t*>(kept != nullptr ? sqlite3_value_blob(kept) : sqlite3_column_blob(s, col));
    const int n = kept != nullptr ? sqlite3_value_bytes(kept) : sqlite3_column_bytes(s, col);
    return {b, static_cast<uint32_t>(n)};
  }
};

// The declared type of result column `col`: its table column's, or for an
// expression over the catalog the type of the catalog call's result column
// of its name; nothing for an expression elsewhere.
std::optional<std::string> declaredTypeOf(sqlite3_stmt* s, int col) {
  if (const char* declared = sqlite3_column_decltype(s, col)) return std::string(declared);
  return catalogResultType(s, col);
}

Failure mismatch(int col, const char* what) {
  return Failure{"22018", 0, "column " + std::to_string(col + 1) + ": value is not " + what};
}

// Appends the value of `cell`, coerced to `type`, to `values`. False with
// `failure` set when the value does not fit the type (or memory ran out:
// state empty).
bool addCell(const Session& session, const Cell& cell, const ColumnType& type, XmTree* tree, RDAList* values,
             Failure* failure) {
  const int col = cell.col;
  const int storage = cell.type();
  auto add = [&](uint32_t valueType, const OctStgV* str, int64_t longVal, const OctStgV* num, const BitStgV* bits,
                 int32_t indicator, double real) {
    if (rda_addXOPENSQLVal(tree, values, valueType, str, 0, longVal, num, bits, indicator, real) == 1) return true;
    *failure = Failure{};
    return false;
  };
  if (storage == SQLITE_NULL) return add(RDA_SQLVAL_VARCHAR, nullptr, 0, nullptr, nullptr, -1, 0);
  switch (type.type) {
    case ColType::Integer: {
      int64_t v = 0;
      if (storage == SQLITE_INTEGER) {
        v = cell.integer();
      } else if (storage == SQLITE_FLOAT) {
        const double d = cell.real();
        if (!(d > -2147483649.0 && d < 2147483648.0)) v = INT64_MAX;
        else v = static_cast<int64_t>(std::trunc(d));
      } else if (storage != SQLITE_TEXT || !wholeNumber(cell.text(), &v)) {
        *failure = mismatch(col, "an integer");
        return false;
      }
      if (type.isSmall && (v < INT16_MIN || v > INT16_MAX)) {
        *failure = Failure{"22003", 0, "column " + std::to_string(col + 1) + ": integer out of range of SMALLINT"};
        return false;
      }
      if (v < INT32_MIN || v > INT32_MAX) {
        *failure = Failure{"22003", 0,
                           "column " + std::to_string(col + 1) +
                               ": integer out of range of INTEGER (declare the column BIGINT for 64-bit values)"};
        return false;
      }
      if (type.isSmall) {
        // A SMALLINT value travels in the builder's 32-bit argument.
        if (rda_addXOPENSQLVal(tree, values, RDA_SQLVAL_SMALLINT, nullptr, static_cast<int32_t>(v), 0, nullptr,
                               nullptr, 0, 0) == 1)
          return true;
        *failure = Failure{};
        return false;
      }
      return add(RDA_SQLVAL_INTEGER, nullptr, v, nullptr, nullptr, 0, 0);
    }
    case ColType::Double: {
      double d = 0;
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
        d = cell.real();
      } else if (storage != SQLITE_TEXT || !realNumber(cell.text(), &d)) {
        *failure = mismatch(col, "a number");
        return false;
      }
      return add(RDA_SQLVAL_DOUBLE, nullptr, 0, nullptr, nullptr, 0, d);
    }
    case ColType::Numeric:
    case ColType::Decimal: {
      std::string digits;
      bool ok = false;
      if (storage == SQLITE_INTEGER) {
        ok = digitString(std::to_string(cell.integer()), type.scale, &digits);
      } else if (storage == SQLITE_FLOAT) {
        ok = digitString(realDecimal(cell.real(), type.scale), type.scale, &digits);
      } else if (storage == SQLITE_TEXT) {
        ok = digitString(cell.text(), type.scale, &digits);
      }
      if (!ok) {
        *failure = mismatch(col, "a decimal number");
        return false;
      }
      uint8_t eight[8];
      if (session.eightByteNumerics) {
        if (!encodeNumeric8(digits, eight)) {
          *failure = Failure{"22003", 0, "column " + std::to_string(col + 1) + ": decimal number out of the 8-byte range"};
          return false;
        }
        const OctStgV num{sizeof eight, eight};
        return add(RDA_SQLVAL_NUMERIC, nullptr, 0, &num, nullptr, 0, 0);
      }
      if (digits.size() > RDA_XOPEN_NUMERIC_BUILD_MAX) {
        *failure = Failure{"22003", 0, "column " + std::to_string(col + 1) + ": decimal number too long"};
        return false;
      }
      const OctStgV num{static_cast<uint32_t>(digits.size()), reinterpret_cast<uint8_t*>(digits.data())};
      return add(RDA_SQLVAL_NUMERIC, nullptr, 0, &num, nullptr, 0, 0);
    }
    case ColType::VarChar: {
      const std::string_view t = cell.text();
      const OctStgV str{static_cast<uint32_t>(t.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(t.data()))};
      return add(RDA_SQLVAL_VARCHAR, &str, 0, nullptr, nullptr, 0, 0);
    }
    case ColType::WVarChar: {
      // The value builder takes wide characters and sends them in UTF-8.
      const std::string_view t = cell.text();
      wchar_t* w = ul_dupUtf8ToWchar(tree, t.data(), static_cast<int32_t>(t.size()));
      if (w == nullptr) {
        *failure = mismatch(col, "UTF-8 text");
        return false;
      }
      // By its count: a NUL inside is a character of the value.
      const int32_t count = t.empty() ? 0 : utf8towcs(t.data(), static_cast<int32_t>(t.size()), nullptr, 0);
      const OctStgV str{static_cast<uint32_t>(count), reinterpret_cast<uint8_t*>(w)};
      return add(RDA_SQLVAL_WVARCHAR, &str, 0, nullptr, nullptr, 0, 0);
    }
    case ColType::VarBinary: {
      const auto [b, n] = cell.blob();
      static const uint8_t kNone[1] = {0};
      if (!type.isLong) {
        const BitStgV bits{0, n, const_cast<uint8_t*>(b != nullptr ? b : kNone)};
        return add(RDA_SQLVAL_BITVARYING, nullptr, 0, nullptr, &bits, 0, 0);
      }
      // In parts of 32000 octets; after an exact multiple a part of none
      // tells the value's end.
      uint32_t at = 0;
      do {
        const uint32_t part = std::min(n - at, kLongPart);
        const BitStgV bits{0, part, const_cast<uint8_t*>(part > 0 ? b + at : kNone)};
        if (!add(RDA_SQLVAL_BITVARYING, nullptr, 0, nullptr, &bits, 0, 0)) return false;
        at += part;
        if (part < kLongPart) return true;
      } while (true);
    }
    case ColType::Date:
    case ColType::Time:
    case ColType::Timestamp: {
      std::string_view t = cell.text();
      // A timestamp goes with the fraction digits its column declares:
      // those beyond, which the column's check lets in as zeros only, are
      // dropped when they are.
      if (type.type == ColType::Timestamp && t.size() > 19 && t[19] == '.') {
        const size_t keep = type.precision > 0 ? 20 + static_cast<size_t>(type.precision) : 19;
        if (t.size() > keep && t.find_first_not_of('0', std::max<size_t>(keep, 20)) == std::string_view::npos)
          t = t.substr(0, keep);
      }
      if (storage != SQLITE_TEXT || t.empty() || t.size() > RDA_DATETIME_MAX) {
        *failure = mismatch(col, "a date or time text");
        return false;
      }
      const OctStgV str{static_cast<uint32_t>(t.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(t.data()))};
      return add(RDA_SQLVAL_DATETIME, &str, 0, nullptr, nullptr, 0, 0);
    }
  }
  return false;
}

// The descriptor of result column `col`, with its attribute text.
void* describe(sqlite3* db, sqlite3_stmt* s, int col, const ColumnType& t, XmTree* tree) {
  const char* name = sqlite3_column_name(s, col);
  // Nullability where the column comes straight from a table.
  uint32_t nullable = 1;
  const char* database = sqlite3_column_database_name(s, col);
  const char* table = sqlite3_column_table_name(s, col);
  const char* origin = sqlite3_column_origin_name(s, col);
  int notNull = 0;
  if (table != nullptr && origin != nullptr &&
      sqlite3_table_column_metadata(db, database, table, origin, nullptr, nullptr, &notNull, nullptr, nullptr) ==
          SQLITE_OK &&
      notNull != 0)
    nullable = 0;
  RDAXOPENSQLDataDescr* d = nullptr;
  switch (t.type) {
    case ColType::Integer:
      d = t.isSmall ? rda_createXOPENSmallIntType(tree, nullable, name, 5, 1)
                    : rda_createXOPENIntegerType(tree, nullable, name, 10, 1);
      break;
    case ColType::Double:
      d = rda_createXOPENDoublePrecisionType(tree, nullable, name, 15, 38);
      break;
    case ColType::VarChar:
      d = rda_createXOPENVarCharType(tree, nullable, name, nullptr, t.precision);
      if (d != nullptr && t.isLong) d->number |= kAttrLong;
      break;
    case ColType::WVarChar:
      d = rda_createXOPENWVarCharType(tree, nullable, name, nullptr, t.precision);
      if (d != nullptr && t.isLong) d->number |= kAttrLong;
      break;
    case ColType::VarBinary:
      d = rda_createXOPENBitVaryingType(tree, nullable, name, t.isLong ? kLongLength : t.precision);
      if (d != nullptr && t.isLong) d->number |= kAttrLong;
      break;
    case ColType::Numeric:
      d = rda_createXOPENNumericType(tree, nullable, name, t.precision, t.scale);
      break;
    case ColType::Decimal:
      d = rda_createXOPENDecimalType(tree, nullable, name, t.precision, t.scale);
      break;
    case ColType::Date:
      d = rda_createXOPENDateTimeType(tree, nullable, name, 1, nullptr);
      break;
    case ColType::Time:
      d = rda_createXOPENDateTimeType(tree, nullable, name, 2, nullptr);
      break;
    case ColType::Timestamp:
      d = rda_createXOPENDateTimeType(tree, nullable, name, 3, t.precision > 0 ? &t.precision : nullptr);
      break;
  }
  if (d == nullptr) return nullptr;
  // catalog|schema|table|base column|label|type name
  const std::string attributes = std::string(table != nullptr && database != nullptr ? database : "") + "||" +
                                 (table != nullptr ? table : "") + "|" + (origin != nullptr ? origin : "") + "|" +
                                 (name != nullptr ? name : "") + "|" + typeNameOf(t);
  d->name = dupText(tree, attributes);
  if (d->name == nullptr) return nullptr;
  d->mask |= 1u << 4;
  return d;
}

// The octets a value carries, for long data sent in parts.
std::string_view octetsOf(const RDAXOPENSQLVal* v) {
  if (v == nullptr || (v->mask & 1u) == 0) return {};
  const RDAXOPENSQLValue& x = v->value;
  switch (x.code) {
    case RDA_SQLVAL_CHAR:
    case RDA_SQLVAL_VARCHAR:
    case RDA_SQLVAL_WCHAR:
    case RDA_SQLVAL_WVARCHAR:
      return x.octets.octets != nullptr
                 ? std::string_view(reinterpret_cast<const char*>(x.octets.octets), x.octets.length)
                 : std::string_view();
    case RDA_SQLVAL_BITVARYING:
      return x.bitString.octets != nullptr
                 ? std::string_view(reinterpret_cast<const char*>(x.bitString.octets), x.bitString.count)
                 : std::string_view();
    default:
      return {};
  }
}

bool decimalText(std::string_view t) {
  return std::all_of(t.begin(), t.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || std::strchr("+-. ", c); });
}

// The value argument `a` binds; false with `failure` set when it cannot be
// bound.
bool toHeld(const Arg& a, size_t index, Held* h, Failure* failure) {
  const RDAXOPENSQLVal* v = a.value;
  *h = Held{};
  if (a.joined) {
    h->type = v->value.code == RDA_SQLVAL_BITVARYING ? SQLITE_BLOB : SQLITE_TEXT;
    h->bytes = a.parts;
    return true;
  }
  if (v == nullptr || (v->mask & 1u) == 0) {
    // Indicator -2 marks an empty text.
    if (v != nullptr && (v->mask & 2u) != 0 && v->indicator == -2) h->type = SQLITE_TEXT;
    return true;
  }
  const RDAXOPENSQLValue& x = v->value;
  switch (x.code) {
    case RDA_SQLVAL_CHAR:
    case RDA_SQLVAL_VARCHAR:
    case RDA_SQLVAL_WCHAR:
    case RDA_SQLVAL_WVARCHAR:
    case RDA_SQLVAL_BITVARYING:
      h->type = x.code == RDA_SQLVAL_BITVARYING ? SQLITE_BLOB : SQLITE_TEXT;
      h->bytes = std::string(octetsOf(v));
      return true;
    case RDA_SQLVAL_NUMERIC:
    case RDA_SQLVAL_DECIMAL: {
      std::string digits(reinterpret_cast<const char*>(x.numeric.octets),
                         std::min<uint32_t>(x.numeric.length, RDA_XOPEN_NUMERIC_MAX));
      // The 8-byte form: eight octets that are no decimal text, over 10 to
      // the scale of the argument's descriptor.
      if (digits.size() == 8 && !decimalText(digits)) {
        const bool numeric = a.spec != nullptr && (a.spec->type.code == RDA_SQLTYPE_NUMERIC ||
                                                   a.spec->type.code == RDA_SQLTYPE_DECIMAL);
        digits = decodeNumeric8(x.numeric.octets, numeric ? a.spec->type.number.second : 0);
      }
      while (!digits.empty() && digits.back() == '\0') digits.pop_back();
      if (wholeNumber(digits, &h->integer)) {
        h->type = SQLITE_INTEGER;
        return true;
      }
      // Any other number goes as its text: a text column keeps it as
      // given, and a number column's check refuses one that SQLite would
      // keep as another number (more than 15 significant digits), as it
      // refuses the same text given as a character argument.
      h->type = SQLITE_TEXT;
      h->bytes = digits;
      return true;
    }
    case RDA_SQLVAL_INTEGER:
    case RDA_SQLVAL_SMALLINT:
      h->type = SQLITE_INTEGER;
      h->integer = x.integer;
      return true;
    case RDA_SQLVAL_FLOAT:
    case RDA_SQLVAL_REAL:
    case RDA_SQLVAL_DOUBLE:
      // SQLite would keep a NaN as NULL.
      if (std::isnan(x.real)) {
        *failure = Failure{"22003", 0, "argument " + std::to_string(index) + ": NaN is no number rdapeer can keep"};
        return false;
      }
      h->type = SQLITE_FLOAT;
      h->real = x.real;
      return true;
    case RDA_SQLVAL_DATETIME:
      h->type = SQLITE_TEXT;
      h->bytes = std::string(x.dateTime, strnlen(x.dateTime, RDA_DATETIME_MAX));
      return true;
    default:
      *failure = Failure{"HY000", 0, "argument " + std::to_string(index) + ": value type not supported"};
      return false;
  }
}

int bindHeld(sqlite3_stmt* s, int index, const Held& h) {
  switch (h.type) {
    case SQLITE_INTEGER:
      return sqlite3_bind_int64(s, index, h.integer);
    case SQLITE_FLOAT:
      return sqlite3_bind_double(s, index, h.real);
    case SQLITE_TEXT:
      return sqlite3_bind_text(s, index, h.bytes.data(), static_cast<int>(h.bytes.size()), SQLITE_TRANSIENT);
    case SQLITE_BLOB:
      return sqlite3_bind_blob(s, index, h.bytes.data(), static_cast<int>(h.bytes.size()), SQLITE_TRANSIENT);
    default:
      return sqlite3_bind_null(s, index);
  }
}

// A double a statement stores into a column of TEXT affinity, or compares
// with one, which SQLite would make text of 15 significant digits: where
// that is not the shortest text that makes the double again (0.1 + 0.2
// would be kept as "0.3"; the smallest subnormal as
// "4.94065645841247e-324", not "5e-324") it goes as the shortest text
// (17 digits at most). Everywhere else a double goes as the double it is:
// SQLite's reading of a decimal text is not correctly rounded, and a text
// would compare and compute as a text.
//
// Of a normal double, 15 digits that make it again are the shortest; a
// subnormal one has fewer digits of its own. SQLite makes "0.0" of a
// negative zero, which goes as "-0".
bool needsShortestText(double d) {
  if (!std::isfinite(d)) return false;
  if (d == 0) return std::signbit(d);
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", d);
  if (std::strtod(text, nullptr) != d) return true;
  if (std::fpclassify(d) != FP_SUBNORMAL) return false;
  char shorter[40];
  std::snprintf(shorter, sizeof shorter, "%.14g", d);
  return std::strtod(shorter, nullptr) == d;
}

// What SQLite reads a decimal text as, as a column of numeric affinity
// does.
class SqliteReading {
 public:
  explicit SqliteReading(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT CAST(?1 AS REAL)", -1, &raw, nullptr) == SQLITE_OK) stmt_.reset(raw);
  }
  // Whether SQLite reads `text` as `d`.
  bool reads(const char* text, double d) {
    if (!stmt_) return false;
    sqlite3_reset(stmt_.get());
    sqlite3_bind_text(stmt_.get(), 1, text, -1, SQLITE_STATIC);
    const bool same = sqlite3_step(stmt_.get()) == SQLITE_ROW && sqlite3_column_double(stmt_.get(), 0) == d;
    sqlite3_reset(stmt_.get());
    return same;
  }

 private:
  Stmt stmt_;
};

// Where the value also goes into a number column (`number`), SQLite reads
// the text there, and not always as the double the text stands for (its
// reading of decimal text is not correctly rounded): the text is then the
// shortest that both read as `d`, of the shortest forms up to 19 digits
// and then of the 19-digit decimals next to `d`; only where none is, the
// shortest that reads back as `d`.
int bindDoubleForText(sqlite3* db, sqlite3_stmt* s, int index, double d, bool number) {
  if (!needsShortestText(d)) return sqlite3_bind_double(s, index, d);
  char text[48], chosen[48] = "";
  std::optional<SqliteReading> sqlite;
  if (number) sqlite.emplace(db);
  auto fits = [&] {
    if (std::strtod(text, nullptr) != d) return false;
    if (chosen[0] == '\0') std::memcpy(chosen, text, sizeof text);
    if (number && !sqlite->reads(text, d)) return false;
    std::memcpy(chosen, text, sizeof text);
    return true;
  };
  for (int digits = std::fpclassify(d) == FP_SUBNORMAL ? 1 : 16; digits <= (number ? 19 : 17); ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, d);
    if (fits()) return sqlite3_bind_text(s, index, chosen, -1, SQLITE_TRANSIENT);
  }
  if (number) {
    // d as m * 10^(e - 18), m of 19 digits; then m + k and m - k.
    char form[48];
    std::snprintf(form, sizeof form, "%.18e", std::fabs(d));
    const char* ep = std::strchr(form, 'e');
    std::string digits;
    for (const char* p = form; ep != nullptr && p < ep; ++p)
      if (*p != '.') digits += *p;
    const uint64_t m = digits.size() == 19 ? std::strtoull(digits.c_str(), nullptr, 10) : 0;
    const int e = ep != nullptr ? std::atoi(ep + 1) : 0;
    for (uint64_t k = 1; m != 0 && k <= 64; ++k)
      for (const uint64_t n : {m + k, m - k}) {
        if (n < 1000000000000000000ull || n > 9999999999999999999ull) continue;
        const std::string t = std::to_string(n);
        std::snprintf(text, sizeof text, "%s%c.%se%d", d < 0 ? "-" : "", t[0], t.c_str() + 1, e);
        if (fits()) return sqlite3_bind_text(s, index, chosen, -1, SQLITE_TRANSIENT);
      }
  }
  return sqlite3_bind_text(s, index, chosen, -1, SQLITE_TRANSIENT);
}

template <class T>
std::vector<const T*> listOf(const RDAList& list) {
  std::vector<const T*> out;
  if (rda_ringEmpty(list)) return out;
  for (const UL_Link* p = list.links.next; p != &list.links; p = p->next) {
    if constexpr (std::is_same_v<T, RDAXOPENSQLVal>)
      out.push_back(static_cast<const T*>(reinterpret_cast<const RDAValNode*>(p)->val));
    else
      out.push_back(static_cast<const T*>(reinterpret_cast<const RDADescrNode*>(p)->descr));
  }
  return out;
}

// What SQLite's message tells of an error that its result code does not:
// a table, view, column or index that is missing or already there (their
// ODBC 2 states: the driver gives ODBC 3 applications 42S02, 42S22, 42S01
// ...), and an integer overflow in an expression.
struct MessageState {
  std::string_view start;
  std::string_view end;  // "" for any
  const char* state;
};
constexpr MessageState kMessageStates[] = {
    {"no such table: ", "", "S0002"},    {"no such view: ", "", "S0002"},    {"no such column: ", "", "S0022"},
    {"no such index: ", "", "S0012"},    {"table ", " already exists", "S0001"},
    {"view ", " already exists", "S0001"}, {"index ", " already exists", "S0011"},
    {"duplicate column name: ", "", "S0021"}, {"integer overflow", "", "22003"},
};

const char* stateOfMessage(std::string_view message) {
  for (const MessageState& m : kMessageStates)
    if (message.substr(0, m.start.size()) == m.start && message.size() >= m.start.size() + m.end.size() &&
        message.substr(message.size() - m.end.size()) == m.end)
      return m.state;
  return nullptr;
}

// Whether the connection has a statement stepped and not yet finished
// (a client's open cursor) other than `self`.
bool openStatementBeside(sqlite3* db, sqlite3_stmt* self) {
  for (sqlite3_stmt* p = sqlite3_next_stmt(db, nullptr); p != nullptr; p = sqlite3_next_stmt(db, p))
    if (p != self && sqlite3_stmt_busy(p) != 0) return true;
  return false;
}

}  // namespace

Failure sqliteFailure(sqlite3* db, int rc, bool prepared, sqlite3_stmt* self) {
  const char* message = sqlite3_errmsg(db);
  if ((rc & 0xFF) == SQLITE_AUTH) return Failure{sqlStateOf(rc, prepared), rc, kFileStatementsRefused};
  if (sqlite3_extended_errcode(db) == SQLITE_BUSY_SNAPSHOT) {
    // No other connection holds the database: this one reads it as it was
    // before another's commit, through an open cursor or the transaction
    // that read it, and cannot write on that state. Trying again changes
    // nothing until the cursor is closed and the transaction ended.
    if (openStatementBeside(db, self))
      return Failure{"24000", rc,
                     std::string("this connection's open cursor reads the database as it was before another "
                                 "connection's commit, and the connection cannot write while it is open: close the "
                                 "cursor (and end the transaction, if one is open), then try again (") +
                         message + ")"};
    return Failure{"40001", rc,
                   std::string("this connection's transaction read the database before another connection's "
                               "commit and cannot write on what it read: roll the transaction back and run it "
                               "again (") +
                       message + ")"};
  }
  if (busyCode(rc)) return Failure{sqlStateOf(rc, prepared), rc, busyText(message, heldByOwnStatement(db, rc, self))};
  if ((rc & 0xFF) == SQLITE_ERROR)
    if (const char* state = stateOfMessage(message)) return Failure{state, rc, message};
  return Failure{sqlStateOf(rc, prepared), rc, message};
}

namespace {

// Whether a statement that SQLite authorizes `action` for changes a
// schema (a table, index, view or trigger made, dropped or altered; ANALYZE
// may make its statistics table).
bool changesSchema(int action) {
  return (action >= SQLITE_CREATE_INDEX && action <= SQLITE_DROP_VIEW && action != SQLITE_DELETE) ||
         action == SQLITE_ALTER_TABLE || action == SQLITE_ANALYZE || action == SQLITE_CREATE_VTABLE ||
         action == SQLITE_DROP_VTABLE;
}

// Adds `name` to `names` once.
void noteName(std::vector<std::string>* names, const char* name) {
  if (std::none_of(names->begin(), names->end(), [&](const std::string& n) { return n == name; }))
    names->emplace_back(name);
}

int fileAuthorizer(void* guard, int action, const char* first, const char* second, const char* schema, const char*) {
  auto* g = static_cast<FileGuard*>(guard);
  // A statement that writes is prepared again as it runs when its schema
  // changed since it was prepared (another connection's doing): its
  // checks were made for the schema it was prepared on, so it stops, and
  // is run again from the start with checks made anew.
  if (g->running && (action == SQLITE_INSERT || action == SQLITE_UPDATE)) {
    g->reprepared = true;
    return SQLITE_DENY;
  }
  if (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT || action == SQLITE_ATTACH || action == SQLITE_DETACH)
    g->stale = true;
  if (changesSchema(action)) g->schemaChanged = true;
  if (g->collect) {
    if (changesSchema(action)) {
      // The catalog, and the table (or view) made, dropped or altered.
      noteName(&g->changes, "");
      if (first != nullptr) noteName(&g->changes, first);
      if (second != nullptr) noteName(&g->changes, second);
    }
    if (action == SQLITE_READ && first != nullptr) noteName(&g->reads, first);
    if ((action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) && first != nullptr &&
        std::strncmp(first, "sqlite_", 7) != 0)
      noteName(&g->changes, first);
    if (action == SQLITE_SAVEPOINT && first != nullptr && second != nullptr) {
      g->savepointOp = first;
      g->savepoint = second;
    }
    if (action == SQLITE_TRANSACTION && first != nullptr && sqlite3_stricmp(first, "ROLLBACK") == 0)
      g->savepointOp = "ROLLBACK";
  }
  if (g->collect && (action == SQLITE_INSERT || action == SQLITE_UPDATE) && first != nullptr && schema != nullptr &&
      std::strncmp(first, "sqlite_", 7) != 0) {
    const std::pair<std::string, std::string> table(schema, first);
    if (std::find(g->written.begin(), g->written.end(), table) == g->written.end()) g->written.push_back(table);
  }
  if (g->own) return SQLITE_OK;
  if (action == SQLITE_ATTACH) return first == nullptr || *first == '\0' ? SQLITE_OK : SQLITE_DENY;
  return action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The catalog tables whose owner prefix the peer drops.
bool catalogTable(std::string_view name) {
  static constexpr std::string_view kTables[] = {"QV_TABLES", "QV_COLUMNS",  "QV_STATISTICS", "QV_PROCCOLUMNS",
                                                 "QV_PROC",   "QV_FKEYS",    "QV_TYPES",      "QV_INFO"};
  for (std::string_view t : kTables)
    if (t.size() == name.size() &&
        std::equal(t.begin(), t.end(), name.begin(), [](char a, char b) { return a == std::toupper(b); }))
      return true;
  return false;
}

// The word text[i, j) is FOR, and the text ends with UPDATE or SHARE after
// it (and blanks, or a semicolon).
bool lockingClauseEnds(std::string_view text, size_t i, size_t j) {
  auto is = [&](size_t from, size_t to, std::string_view word) {
    return to - from == word.size() &&
           std::equal(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(from),
                      [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
  };
  auto blank = [&](size_t k) { return k < text.size() && std::isspace(static_cast<unsigned char>(text[k])); };
  if (!is(i, j, "FOR") || !blank(j)) return false;
  size_t k = j;
  while (blank(k)) ++k;
  size_t e = k;
  while (e < text.size() && identChar(text[e])) ++e;
  if (!is(k, e, "UPDATE") && !is(k, e, "SHARE")) return false;
  while (blank(e)) ++e;
  if (e < text.size() && text[e] == ';') ++e;
  while (blank(e)) ++e;
  return e == text.size();
}

}  // namespace

std::string sqliteText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const bool boundary = i == 0 || !identChar(text[i - 1]);
    if ((c == 'N' || c == 'n') && boundary && i + 1 < text.size() && text[i + 1] == '\'') {
      // N'x' is a literal of national characters: SQLite reads it as the
      // name N followed by a literal, so the N goes.
      ++i;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // A literal or quoted name, copied to its closing quote (doubled
      // quotes stay inside).
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == close) {
          if (close != ']' && j + 1 < text.size() && text[j + 1] == close) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      j = std::min(j + 1, text.size());
      out.append(text.substr(i, j - i));
      i = j;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      const size_t j = std::min(text.find('\n', i), text.size());
      out.append(text.substr(i, j - i));
      i = j;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t e = text.find("*/", i + 2);
      const size_t j = e == std::string_view::npos ? text.size() : e + 2;
      out.append(text.substr(i, j - i));
      i = j;
    } else if (c == ':' && i + 1 < text.size() && identStart(text[i + 1])) {
      size_t j = i + 1;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      out += '?';
      i = j;
    } else if (identStart(c) && boundary) {
      // A name; an owner in front of a catalog table is dropped.
      size_t j = i;
      while (j < text.size() && identChar(text[j])) ++j;
      // A query's closing FOR UPDATE or FOR SHARE: SQLite has no such
      // clause, and a transaction that has read holds its database anyway.
      if (lockingClauseEnds(text, i, j)) break;
      if (j < text.size() && text[j] == '.' && j + 1 < text.size() && identStart(text[j + 1])) {
        size_t k = j + 1;
        while (k < text.size() && identChar(text[k])) ++k;
        if (catalogTable(text.substr(j + 1, k - j - 1))) {
          out.append(text.substr(j + 1, k - j - 1));
          i = k;
          continue;
        }
      }
      out.append(text.substr(i, j - i));
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

ColumnType columnTypeOf(const char* declType, int storageClass, bool bigFirst) {
  const std::string d = upper(declType);
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  constexpr ColumnType kBig{ColType::Decimal, 19, 0};
  if (d == kCatalogSmallInt) return {ColType::Integer, 5, 0, false, true};
  if (!d.empty()) {
    if (has("BIGINT") || has("BIG INT") || has("INT8")) return kBig;
    if (has("INT")) return {ColType::Integer, 10, 0};
    if (has("NUMERIC") || has("DECIMAL")) {
      ColumnType t{ColType::Numeric, kDefaultNumericPrecision, 0};
      typeArgs(d, &t.precision, &t.scale);
      return t;
    }
    if (has("TIMESTAMP") || has("DATETIME")) {
      // TIMESTAMP(n): n digits of fraction (at most 9); microseconds
      // without.
      ColumnType t{ColType::Timestamp, kTimestampFraction, 0};
      if (const size_t open = d.find('('); open != std::string::npos) {
        char* end = nullptr;
        const long n = std::strtol(d.c_str() + open + 1, &end, 10);
        if (end != d.c_str() + open + 1 && n >= 0) t.precision = static_cast<int32_t>(std::min(n, 9L));
      }
      return t;
    }
    if (has("DATE")) return {ColType::Date, 0, 0};
    if (has("TIME")) return {ColType::Time, 0, 0};
    if (has("NCHAR") || has("NVARCHAR") || has("NTEXT")) {
      ColumnType t{ColType::WVarChar, kDefaultVarCharLength, 0};
      typeArgs(d, &t.precision, &t.scale);
      t.scale = 0;
      t.isLong = has("NTEXT") || has("LONG");
      if (t.isLong) t.precision = kLongLength;
      return t;
    }
    if (has("CHAR") || has("CLOB") || has("TEXT")) {
      ColumnType t{ColType::VarChar, kDefaultVarCharLength, 0};
      typeArgs(d, &t.precision, &t.scale);
      t.scale = 0;
      t.isLong = has("LONG") || has("TEXT") || has("CLOB");
      if (t.isLong) t.precision = kLongLength;
      return t;
    }
    if (has("BLOB") || has("BINARY")) {
      ColumnType t{ColType::VarBinary, 0, 0};
      typeArgs(d, &t.precision, &t.scale);
      t.scale = 0;
      t.isLong = t.precision == 0;
      return t;
    }
    if (has("REAL") || has("FLOA") || has("DOUB")) return {ColType::Double, 15, 0};
  }
  switch (storageClass) {
    case SQLITE_INTEGER:
      return bigFirst ? kBig : ColumnType{ColType::Integer, 10, 0};
    case SQLITE_FLOAT:
      return {ColType::Double, 15, 0};
    case SQLITE_BLOB:
      return {ColType::VarBinary, 0, 0, true};
    default:
      return {ColType::VarChar, kDefaultVarCharLength, 0};
  }
}

namespace {

// What a client is told of each column type, by ColType: the ODBC 2 code
// and name, and the column size and octet length where they do not follow
// from the precision (0).
struct TypeFacts {
  int32_t code;
  const char* name;
  int32_t size;
  int32_t octets;
};
constexpr TypeFacts kTypeFacts[] = {{4, "INTEGER", 10, 4}, {8, "DOUBLE", 15, 8},    {12, "VARCHAR", 0, 0},
                                    {-9, "NVARCHAR", 0, 0}, {-3, "VARBINARY", 0, 0}, {2, "NUMERIC", 0, 0},
                                    {9, "DATE", 10, 6},     {10, "TIME", 8, 6},      {11, "TIMESTAMP", 19, 16},
                                    {3, "DECIMAL", 0, 0}};
constexpr TypeFacts kSmallInt{5, "SMALLINT", 5, 2};
constexpr TypeFacts kLongBinary{-4, "BLOB", kLongLength, kLongLength};
constexpr TypeFacts kLongText{-1, "LONG VARCHAR", 0, 0};
constexpr TypeFacts kLongWideText{-10, "LONG NVARCHAR", 0, 0};

const TypeFacts& factsOf(const ColumnType& t) {
  if (t.isSmall) return kSmallInt;
  if (t.isLong) return t.type == ColType::VarBinary ? kLongBinary : t.type == ColType::WVarChar ? kLongWideText : kLongText;
  return kTypeFacts[static_cast<size_t>(t.type)];
}

}  // namespace

int32_t odbcTypeOf(const ColumnType& t) { return factsOf(t).code; }
const char* typeNameOf(const ColumnType& t) { return factsOf(t).name; }
int32_t columnSizeOf(const ColumnType& t) {
  if (t.type == ColType::Timestamp && t.precision > 0) return 20 + t.precision;
  return factsOf(t).size != 0 ? factsOf(t).size : t.precision;
}

int32_t octetLengthOf(const ColumnType& t) {
  if (factsOf(t).octets != 0) return factsOf(t).octets;
  if (t.type == ColType::Numeric || t.type == ColType::Decimal) return t.precision + 2;
  if (t.type == ColType::WVarChar) return t.precision > INT32_MAX / 4 ? INT32_MAX : t.precision * 4;
  return t.precision;
}

bool encodeNumeric8(std::string_view digits, uint8_t out[8]) {
  bool negative = false;
  std::string whole, fraction;
  if (!splitDecimal(digits, &negative, &whole, &fraction)) return false;
  uint64_t magnitude = 0;
  for (const char c : whole + fraction) {
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (magnitude > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  const uint32_t high = static_cast<uint32_t>(magnitude >> 32) | (negative && magnitude != 0 ? 0x80000000u : 0);
  const uint32_t low = static_cast<uint32_t>(magnitude);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>(high >> (8 * i));
    out[4 + i] = static_cast<uint8_t>(low >> (8 * i));
  }
  return true;
}

std::string decodeNumeric8(const uint8_t in[8], int32_t scale) {
  uint32_t high = 0, low = 0;
  for (int i = 3; i >= 0; --i) {
    high = high << 8 | in[i];
    low = low << 8 | in[4 + i];
  }
  const bool negative = (high & 0x80000000u) != 0;
  const uint64_t magnitude = static_cast<uint64_t>(high & 0x7FFFFFFFu) << 32 | low;
  std::string digits = std::to_string(magnitude);
  const size_t s = static_cast<size_t>(std::clamp(scale, 0, 40));
  if (digits.size() <= s) digits.insert(0, s + 1 - digits.size(), '0');
  if (s > 0) digits.insert(digits.size() - s, ".");
  return (negative && magnitude != 0 ? "-" : "") + digits;
}

void guardFiles(sqlite3* db, FileGuard* guard) {
  sqlite3_set_authorizer(db, fileAuthorizer, guard);
  (void)addCheckFunction(db, guard);
}

bool busyCode(int sqliteCode) { return (sqliteCode & 0xFF) == SQLITE_BUSY || (sqliteCode & 0xFF) == SQLITE_LOCKED; }

std::string busyText(const char* sqliteMessage, bool own) {
  return std::string(own ? "the database is busy: a statement of this connection still holds it (its open cursor); "
                           "close that cursor first ("
                         : "the database is busy: another connection holds it; try again (") +
         (sqliteMessage != nullptr ? sqliteMessage : "database is locked") + ")";
}

bool heldByOwnStatement(sqlite3* db, int sqliteCode, sqlite3_stmt* self) {
  // SQLite answers "locked" only for what the connection's own statements
  // hold (the peer shares no cache between connections).
  if ((sqliteCode & 0xFF) == SQLITE_LOCKED) return sqliteCode != SQLITE_LOCKED_SHAREDCACHE;
  if ((sqliteCode & 0xFF) != SQLITE_BUSY) return false;
  for (sqlite3_stmt* p = sqlite3_next_stmt(db, nullptr); p != nullptr; p = sqlite3_next_stmt(db, p))
    if (p != self && sqlite3_stmt_busy(p) != 0 && sqlite3_stmt_readonly(p) == 0) return true;
  return false;
}

const char* sqlStateOf(int sqliteCode, bool prepared) {
  if (busyCode(sqliteCode)) return "40001";
  switch (sqliteCode & 0xFF) {
    case SQLITE_CONSTRAINT:
      return "23000";
    case SQLITE_AUTH:
      return "42000";
    case SQLITE_MISMATCH:
      return "22018";
    case SQLITE_RANGE:  // a value beyond its type (the peer's own functions)
      return "22003";
    case SQLITE_ERROR:
      // Preparing fails on syntax and on unknown tables and columns.
      return prepared ? "HY000" : "42000";
    default:
      return "HY000";
  }
}

namespace {

// The sessions of this process whose databases are shared (shareDatabase).
std::set<const Session*>& sharedSessions() {
  static std::set<const Session*> sessions;
  return sessions;
}

// The busy handler of a shared session: false (give up) once the wait is
// over, or at once when another session of this process writes: that
// session's next request cannot be served while this one waits.
int gBusyWaitMs = kBusyWaitMs;

int onBusy(void* session, int count) {
  auto* self = static_cast<Session*>(session);
  if (clientGoneNow(*self)) return 0;
  for (const Session* other : sharedSessions())
    if (other != self && other->db != nullptr && sqlite3_txn_state(other->db, nullptr) == SQLITE_TXN_WRITE) return 0;
  // Short sleeps first, then 20 ms at a time.
  const int step = std::min(count + 1, 20);
  int waited = 0;
  for (int k = 0; k < count; ++k) waited += std::min(k + 1, 20);
  if (waited >= gBusyWaitMs) return 0;
  sqlite3_sleep(step);
  return 1;
}

}  // namespace

void setBusyWaitMs(int ms) { gBusyWaitMs = ms; }

bool clientGoneNow(Session& s) {
  if (s.gone) return true;
  if (!s.clientGone) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - s.lastLook < std::chrono::milliseconds(kClientLookMs)) return false;
  s.lastLook = now;
  s.gone = s.clientGone();
  return s.gone;
}

void watchClient(Session& s) {
  if (s.db == nullptr) return;
  // Some thousands of steps: a fraction of a millisecond of work.
  sqlite3_progress_handler(
      s.db, 4000, [](void* session) { return clientGoneNow(*static_cast<Session*>(session)) ? 1 : 0; }, &s);
}

void shareDatabase(Session& s, const char* schema) {
  if (s.db == nullptr) return;
  const char* file = sqlite3_db_filename(s.db, schema);
  if (file != nullptr && *file != '\0') {
    char* sql = sqlite3_mprintf("PRAGMA \"%w\".journal_mode = WAL", schema);
    (void)runPlain(s.db, sql);  // a database that cannot (read-only) keeps its mode
    sqlite3_free(sql);
  }
  sharedSessions().insert(&s);
  sqlite3_busy_handler(s.db, onBusy, &s);
}

Session::~Session() {
  sharedSessions().erase(this);
  cursors.clear();
  calls.clear();
  forgetChecks(&guard);
  if (db == nullptr) return;
  // What is left to undo is undone whoever has gone.
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  if (sqlite3_get_autocommit(db) == 0) (void)runPlain(db, "ROLLBACK");
  sqlite3_close(db);
}

bool Arg::output() const { return spec != nullptr && (spec->number & kAttrOutput) != 0; }

std::vector<Arg> argumentsOf(const RDAExecDBL_Req& req, int32_t* repetition) {
  *repetition = kDefaultRowsPerResponse;
  std::vector<Arg> out;
  if ((req.mask & (1u << 4)) == 0 || req.args.code != 0x4004) return out;
  const RDASingleRow& one = req.args.single;
  if (one.count > 0) *repetition = one.count;
  const auto values = (one.mask & 2u) != 0 ? listOf<RDAXOPENSQLVal>(one.values.values) : std::vector<const RDAXOPENSQLVal*>{};
  const auto specs = (req.mask & (1u << 2)) != 0 ? listOf<RDAXOPENSQLDataDescr>(req.argSpecs)
                                                 : std::vector<const RDAXOPENSQLDataDescr*>{};
  size_t i = 0;
  for (size_t k = 0; i < values.size(); ++k) {
    Arg a;
    a.value = values[i++];
    a.spec = k < specs.size() ? specs[k] : nullptr;
    // More values than descriptors are left for this one: long data in parts.
    auto spare = [&] { return values.size() - i > (k + 1 < specs.size() ? specs.size() - k - 1 : 0); };
    if (a.spec != nullptr && octetsOf(a.value).size() == kLongPart && spare()) {
      a.joined = true;
      a.parts = std::string(octetsOf(a.value));
      std::string_view last = octetsOf(a.value);
      while (last.size() == kLongPart && spare()) {
        const RDAXOPENSQLVal* next = values[i++];
        if (next == nullptr || (next->mask & 1u) == 0) break;  // a NULL ends an exact multiple
        last = octetsOf(next);
        a.parts += last;
      }
    }
    out.push_back(std::move(a));
  }
  return out;
}

namespace {

// A UTF-8 text as wide characters (empty when it is no UTF-8).
std::wstring wideOf(const std::string& text) {
  if (text.empty()) return L"";
  const int32_t n = unix_utf8towcslen(text.data(), static_cast<int32_t>(text.size()));
  if (n <= 0) return L"";
  std::wstring w(static_cast<size_t>(n), L'\0');
  unix_utf8towcs(text.data(), static_cast<int32_t>(text.size()), w.data(), n);
  return w;
}

}  // namespace

bool addFailure(XmTree* tree, ExecAnswer* answer, const Failure& f) {
  if (f.state.empty()) return false;  // out of memory
  answer->specs.clear();
  answer->rows.clear();
  const int32_t code = f.code;
  if (!addException(tree, answer, f.state.c_str(), f.code != 0 ? &code : nullptr, &f.text, nullptr)) return false;
  if (f.more.empty()) return true;
  auto* row = static_cast<RDAXOPENResultVals*>(answer->rows.back());
  for (const auto& [state, text] : f.more) {
    const std::wstring ws = wideOf(state);
    const std::wstring wt = wideOf(text);
    if (rda_addXOPENDBLExcp(tree, row->exception, ws.c_str(), L"", L"", wt.c_str()) != 1) return false;
  }
  return true;
}

bool addState(XmTree* tree, ExecAnswer* answer, const char* state) {
  return addException(tree, answer, state, nullptr, nullptr, nullptr);
}

bool addRowCount(XmTree* tree, ExecAnswer* answer, int32_t count) {
  return addException(tree, answer, nullptr, nullptr, nullptr, &count);
}

bool addParamSpecs(XmTree* tree, ExecAnswer* answer, const std::vector<int>& directions) {
  for (const int direction : directions) {
    RDAXOPENSQLDataDescr* d = rda_createXOPENVarCharType(tree, 1, nullptr, nullptr, 999);
    if (d == nullptr) return false;
    d->number = kAttrParameter | (direction & 7);
    answer->specs.push_back(d);
  }
  return true;
}

bool heldValues(const std::vector<Arg>& args, std::vector<Held>* out, Failure* f) {
  out->clear();
  for (const Arg& a : args) {
    if (a.output()) continue;
    out->emplace_back();
    if (!toHeld(a, out->size(), &out->back(), f)) return false;
  }
  return true;
}

bool sqlOf(std::string_view text, std::string* sql, Failure* f) {
  std::string translated, why;
  const char* state = "42000";
  if (!translateEscapes(text, &translated, &why, &state)) {
    *f = Failure{state, 0, why};
    return false;
  }
  *sql = sqliteText(translated);
  return true;
}

namespace {

// A statement that writes and returns rows, stepped to its first row
// (`rc`): the rest of its rows are stepped to and every row kept in `c`,
// and the statement is reset, its writes done (and committed, when it is
// the connection's own transaction). False with `f` set when a step
// failed (state "" for memory): what it did is undone.
bool keepRows(Session& s, sqlite3_stmt* stmt, int rc, Cursor* c, Failure* f) {
  const bool inTransaction = sqlite3_get_autocommit(s.db) == 0;
  for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(c->columns));
    for (int col = 0; col < c->columns; ++col) {
      values.emplace_back(sqlite3_value_dup(sqlite3_column_value(stmt, col)));
      if (!values.back()) rc = SQLITE_NOMEM;
    }
    if (rc == SQLITE_NOMEM) break;
    c->rows.push_back(std::move(values));
  }
  if (rc != SQLITE_DONE) {
    *f = rc == SQLITE_NOMEM ? Failure{} : sqliteFailure(s.db, rc, true, stmt);
    c->rows.clear();
    // Reset, the statement undoes what it did, unless the failure ended
    // the transaction (which took the checks made in it).
    (void)sqlite3_reset(stmt);
    if (inTransaction && sqlite3_get_autocommit(s.db) != 0) afterOwnRollback(s);
    return false;
  }
  (void)sqlite3_reset(stmt);
  c->row = !c->rows.empty();
  return true;
}

// openCursor on a text as SQLite takes it.
bool runSql(Session& s, const std::string& sql, const std::vector<Held>& values, Cursor* c, Failure* f, bool some) {
  Stmt stmt;
  const char* tail = nullptr;
  // The tables it writes are noted as it is prepared.
  auto prepare = [&] {
    sqlite3_stmt* raw = nullptr;
    s.guard.written.clear();
    s.guard.reads.clear();
    s.guard.changes.clear();
    s.guard.savepointOp.clear();
    s.guard.savepoint.clear();
    noteTransactionEnd(s);
    s.guard.collect = true;
    const int rc = sqlite3_prepare_v2(s.db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail);
    s.guard.collect = false;
    stmt.reset(raw);
    return rc;
  };
  int rc = SQLITE_OK;
  uint64_t number = 0;
  // A second run when the schema changed as the first was starting.
  for (int run = 0; run < 2; ++run) {
    int prepared = prepare();
    if (prepared != SQLITE_OK) {
      *f = sqliteFailure(s.db, prepared, false);
      // A check of a table that another connection dropped and made again
      // may name a column the table no longer has: the checks go, and
      // those the statement needs are made again below.
      if (!dropChecks(s.db, &s.guard)) return false;
      prepared = prepare();
    }
    if (prepared == SQLITE_OK && makeChecks(s.db, &s.guard)) prepared = prepare();
    if (prepared != SQLITE_OK) {
      *f = sqliteFailure(s.db, prepared, false);
      return false;
    }
    if (!stmt) {
      *f = Failure{"42000", 0, "no statement"};
      return false;
    }
    while (tail != nullptr && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
    if (tail != nullptr && *tail != '\0' && *tail != ';') {
      *f = Failure{"42000", 0, "one statement at a time"};
      return false;
    }
    const int markers = sqlite3_bind_parameter_count(stmt.get());
    if (some ? static_cast<int>(values.size()) < markers : static_cast<int>(values.size()) != markers) {
      *f = Failure{"HY000", 0, "the statement has " + std::to_string(markers) + " parameter markers, " +
                                   std::to_string(values.size()) + " values were given"};
      return false;
    }
    const bool writes = !s.guard.written.empty();
    // The markers whose doubles SQLite would store or compare as text of
    // fewer digits than make them again.
    std::vector<uint8_t> uses;
    if (std::any_of(values.begin(), values.begin() + markers, [](const Held& h) {
          return h.type == SQLITE_FLOAT && needsShortestText(h.real);
        }))
      uses = markerUses(s.db, sql, markers);
    for (int i = 0; i < markers; ++i) {
      const Held& h = values[static_cast<size_t>(i)];
      const uint8_t use = h.type == SQLITE_FLOAT && static_cast<size_t>(i) < uses.size() ? uses[static_cast<size_t>(i)] : 0;
      const int bound = (use & kAsText) != 0 ? bindDoubleForText(s.db, stmt.get(), i + 1, h.real, (use & kAsNumber) != 0)
                                             : bindHeld(stmt.get(), i + 1, h);
      if (bound != SQLITE_OK) {
        *f = Failure{sqlStateOf(bound, true), bound, sqlite3_errstr(bound)};
        return false;
      }
    }
    c->columns = sqlite3_column_count(stmt.get());
    // What a statement that writes carries is held up to its checks as
    // it runs (all its writes happen at its first step).
    if (writes) noteInexact(sql, values, &s.guard);
    s.guard.refusal = Failure{};
    s.guard.running = writes && run == 0;
    s.guard.reprepared = false;
    const int before = sqlite3_total_changes(s.db);
    const bool inTransaction = sqlite3_get_autocommit(s.db) == 0;
    // The client's own ROLLBACK, or ROLLBACK TO, closes the cursors whose
    // rows it changes and keeps the others.
    const std::string savepointOp = s.guard.savepointOp, savepoint = s.guard.savepoint;
    if (savepointOp == "ROLLBACK" && inTransaction) closeUndoneCursors(s, savepoint);
    number = ++s.statements;
    rc = sqlite3_step(stmt.get());
    while (rc == SQLITE_ROW && c->columns == 0) rc = sqlite3_step(stmt.get());
    s.guard.running = false;
    s.guard.inexact.clear();
    const bool failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    if (failed && inTransaction && sqlite3_get_autocommit(s.db) != 0) {
      afterOwnRollback(s);
    } else {
      if (!failed) noteSavepoint(s, savepointOp, savepoint, number);
      // A statement that failed and changed nothing (its changes undone)
      // leaves nothing to roll back.
      if (!failed || sqlite3_total_changes(s.db) != before) noteChanges(s, s.guard.changes, number);
    }
    noteTransactionEnd(s);
    if (failed && s.guard.reprepared) {
      forgetChecks(&s.guard);
      continue;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      *f = !s.guard.refusal.state.empty() ? s.guard.refusal : sqliteFailure(s.db, rc, true, stmt.get());
      return false;
    }
    // The rows the statement itself changed: not those its triggers and
    // its foreign keys' actions changed as well (which the total counts);
    // none for a statement that changed nothing, whatever the count of
    // the last one that did.
    if (c->columns == 0) c->changed = sqlite3_total_changes(s.db) != before ? std::max(0, sqlite3_changes(s.db)) : 0;
    break;
  }
  c->row = rc == SQLITE_ROW;
  c->rows.clear();
  c->next = 0;
  c->whole = c->columns > 0 && sqlite3_stmt_readonly(stmt.get()) == 0;
  if (c->whole && !keepRows(s, stmt.get(), rc, c, f)) return false;
  c->tables = s.guard.reads;
  for (const std::string& t : s.guard.changes) noteName(&c->tables, t.c_str());
  if (c->whole) {
    c->keptAt = number;
    ++s.epoch;
  }
  c->types.clear();
  for (int col = 0; col < c->columns; ++col) {
    const Cell first{stmt.get(), col, c->whole && c->row ? c->rows.front()[static_cast<size_t>(col)].get() : nullptr};
    const int storage = c->row ? first.type() : SQLITE_NULL;
    const int64_t value = storage == SQLITE_INTEGER ? first.integer() : 0;
    const std::optional<std::string> declared = declaredTypeOf(stmt.get(), col);
    c->types.push_back(columnTypeOf(declared ? declared->c_str() : nullptr, storage,
                                    value < INT32_MIN || value > INT32_MAX));
  }
  c->sent = 0;
  c->stmt = std::move(stmt);
  return true;
}

// A statement that makes a table or a column (peer_tables.h), run whole or
// not at all: in a savepoint of its own, which its refusal rolls back.
bool runTableStatement(Session& s, const TableStatement& t, const std::string& sql, const std::vector<Held>& values,
                       Cursor* c, Failure* f, bool some) {
  if (const std::string failed = runPlain(s.db, "SAVEPOINT rdapeer_table"); !failed.empty()) {
    *f = sqliteFailure(s.db, sqlite3_extended_errcode(s.db), true);
    return false;
  }
  // A table there already is left as it is (IF NOT EXISTS): SQLite does
  // nothing.
  const bool made = !(t.ifNotExists && tableExists(s.db, t.schemaMade(), t.table));
  bool ok = false;
  if (t.kind == TableStatement::Kind::TableAs && made) {
    // The query's rows into a temporary table, then the table declared
    // from them filled from it.
    const std::string rows = std::string("temp.") + quotedName(kMadeRows);
    std::string create;
    (void)runPlain(s.db, ("DROP TABLE IF EXISTS " + rows).c_str());
    ok = runSql(s, "CREATE TABLE " + rows + " AS " + t.query, values, c, f, some) &&
         madeTableText(s.db, t, &create, f) && runSql(s, create, {}, c, f, false) &&
         runSql(s, "INSERT INTO " + t.target + " SELECT * FROM " + rows, {}, c, f, false);
    c->stmt.reset();
    (void)runPlain(s.db, ("DROP TABLE IF EXISTS " + rows).c_str());
  } else {
    ok = runSql(s, sql, values, c, f, some) && (!made || defaultsTaken(s.db, t, f));
  }
  // It has no rows: nothing of it stays open.
  c->stmt.reset();
  if (ok && runPlain(s.db, "RELEASE rdapeer_table").empty()) return true;
  if (ok) *f = sqliteFailure(s.db, sqlite3_extended_errcode(s.db), true);
  // A failure that ended the transaction took the savepoint with it.
  keepOpenCursors(s);
  (void)runPlain(s.db, "ROLLBACK TO rdapeer_table");
  (void)runPlain(s.db, "RELEASE rdapeer_table");
  s.guard.stale = true;
  *c = Cursor{};
  return false;
}

}  // namespace

bool openCursor(Session& s, std::string_view text, const std::vector<Held>& values, Cursor* c, Failure* f, bool some) {
  std::string sql;
  if (!sqlOf(text, &sql, f)) return false;
  const TableStatement t = tableStatementOf(sql);
  if (t.kind != TableStatement::Kind::None) return runTableStatement(s, t, sql, values, c, f, some);
  return runSql(s, sql, values, c, f, some);
}

bool describeCursor(Session& s, const Cursor& c, XmTree* tree, ExecAnswer* answer, ReturnStatus status) {
  if (status != ReturnStatus::None) {
    RDAXOPENSQLDataDescr* d = rda_createXOPENIntegerType(tree, 1, "RETURN_VALUE", 10, 1);
    if (d == nullptr) return false;
    answer->specs.push_back(d);
  }
  for (int col = 0; col < c.columns; ++col) {
    void* d = describe(s.db, c.stmt.get(), col, c.types[static_cast<size_t>(col)], tree);
    if (d == nullptr) return false;
    answer->specs.push_back(d);
  }
  return true;
}

bool describeText(Session& s, std::string_view text, XmTree* tree, ExecAnswer* answer, int* markers, Failure* f) {
  std::string sql;
  if (!sqlOf(text, &sql, f)) return false;
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(s.db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK || !stmt) {
    *f = rc != SQLITE_OK ? sqliteFailure(s.db, rc, false) : Failure{"42000", 0, "no statement"};
    return false;
  }
  *markers = sqlite3_bind_parameter_count(stmt.get());
  for (int col = 0; col < sqlite3_column_count(stmt.get()); ++col) {
    const std::optional<std::string> declared = declaredTypeOf(stmt.get(), col);
    void* d = describe(s.db, stmt.get(), col, columnTypeOf(declared ? declared->c_str() : nullptr, SQLITE_NULL), tree);
    if (d == nullptr) {
      *f = Failure{};
      return false;
    }
    answer->specs.push_back(d);
  }
  return true;
}

namespace {

// The return status value at the head of a row.
bool addStatus(XmTree* tree, RDASQLValList* values, ReturnStatus status) {
  return status == ReturnStatus::None ||
         rda_addXOPENSQLVal(tree, &values->values, RDA_SQLVAL_INTEGER, nullptr, 0, 0, nullptr, nullptr,
                            status == ReturnStatus::Null ? -1 : 0, 0) == 1;
}

}  // namespace

bool addReturnStatus(XmTree* tree, ExecAnswer* answer, ReturnStatus status) {
  RDAXOPENSQLDataDescr* d = rda_createXOPENIntegerType(tree, 1, "RETURN_VALUE", 10, 1);
  RDASQLValList* values = d != nullptr ? rda_createSQLValList(tree) : nullptr;
  if (values == nullptr || !addStatus(tree, values, status)) return false;
  void* r = rda_createResultVal(tree, nullptr, values);
  if (r == nullptr) return false;
  answer->specs.push_back(d);
  answer->rows.push_back(r);
  return true;
}

bool sendRows(Session& s, Cursor& c, int32_t count, XmTree* tree, ExecAnswer* answer, Failure* f, ReturnStatus status) {
  if (s.answerRows > 0) count = s.answerRows;
  for (int32_t n = 0; n < count && !c.finished(); ++n) {
    if (c.failed && (!c.whole || c.next >= c.rows.size())) {
      *f = *c.failed;
      return false;
    }
    RDASQLValList* values = rda_createSQLValList(tree);
    if (values == nullptr || !addStatus(tree, values, status)) {
      *f = Failure{};
      return false;
    }
    // The driver's lookups of its catalog tables (QV_INFO, QV_TYPES, ...)
    // are answered whole, so that a connect goes through.
    const char* text = sqlite3_sql(c.stmt.get());
    const bool misfit = (s.missingValue || s.bareValue) && (text == nullptr || std::strstr(text, "QV_") == nullptr);
    const int sent = misfit && s.missingValue && c.columns > 0 ? c.columns - 1 : c.columns;
    for (int col = 0; col < sent; ++col) {
      const Cell cell{c.stmt.get(), col, c.whole ? c.rows[c.next][static_cast<size_t>(col)].get() : nullptr};
      if (!addCell(s, cell, c.types[static_cast<size_t>(col)], tree, &values->values, f)) return false;
    }
    // The last column's value once more, past the row's end, as often as
    // asked.
    for (int k = 0; k < s.extraValues && c.columns > 0; ++k) {
      const int col = c.columns - 1;
      const Cell cell{c.stmt.get(), col, c.whole ? c.rows[c.next][static_cast<size_t>(col)].get() : nullptr};
      if (!addCell(s, cell, c.types[static_cast<size_t>(col)], tree, &values->values, f)) return false;
    }
    // The last value stripped of its data and its indicator.
    if (misfit && s.bareValue && values->values.links.prev != nullptr &&
        values->values.links.prev != &values->values.links) {
      auto* last = reinterpret_cast<RDAValNode*>(values->values.links.prev);
      if (last->val != nullptr) static_cast<RDAXOPENSQLVal*>(last->val)->mask = 0;
    }
    void* r = rda_createResultVal(tree, nullptr, values);
    if (r == nullptr) {
      *f = Failure{};
      return false;
    }
    answer->rows.push_back(r);
    ++c.sent;
    if (c.whole) {
      // A kept row sent is let go (the answer holds its values).
      c.rows[c.next++].clear();
      c.row = c.next < c.rows.size() || c.failed;
      continue;
    }
    const int rc = sqlite3_step(c.stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      *f = sqliteFailure(s.db, rc, true, c.stmt.get());
      c.failed = *f;
      return false;
    }
    c.row = rc == SQLITE_ROW;
  }
  return true;
}

std::vector<std::vector<Arg>> plainRows(const RDAExecDBL_Req& req, int32_t* repetition) {
  std::vector<std::vector<Arg>> rows;
  *repetition = kDefaultRowsPerResponse;
  if ((req.mask & (1u << 4)) != 0 && req.args.code == 0x4005) {
    const RDAList& list = req.args.multi.rows;
    if (!rda_ringEmpty(list))
      for (const UL_Link* p = list.links.next; p != &list.links; p = p->next) {
        std::vector<Arg> row;
        for (const RDAXOPENSQLVal* v : listOf<RDAXOPENSQLVal>(reinterpret_cast<const RDARowNode*>(p)->row.values)) {
          row.emplace_back();
          row.back().value = v;
        }
        rows.push_back(std::move(row));
      }
  } else {
    rows.push_back(argumentsOf(req, repetition));
  }
  if (rows.empty()) rows.emplace_back();
  return rows;
}

bool runPlainRoad(Session& s, std::string_view text, const std::vector<std::vector<Arg>>& rows, int32_t repetition,
                  XmTree* tree, ExecAnswer* answer) {
  answer->specs.clear();
  answer->rows.clear();
  Failure f;
  int32_t changed = 0;
  int32_t left = repetition;
  bool described = false;
  bool more = false;
  for (const auto& args : rows) {
    Cursor c;
    std::vector<Held> values;
    if (!heldValues(args, &values, &f) || !openCursor(s, text, values, &c, &f)) return addFailure(tree, answer, f);
    if (c.columns == 0) {
      changed = static_cast<int32_t>(std::min<int64_t>(int64_t{changed} + c.changed, INT32_MAX));
      continue;
    }
    if (!described) {
      if (!describeCursor(s, c, tree, answer)) return false;
      described = true;
    }
    if (!sendRows(s, c, left, tree, answer, &f)) return addFailure(tree, answer, f);
    left -= static_cast<int32_t>(c.sent);
    if (!c.finished()) {
      more = true;
      break;
    }
  }
  if (!described) return addRowCount(tree, answer, changed);
  return more || addState(tree, answer, "02000");
}

std::string runPlain(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return "";
  std::string text = msg != nullptr ? msg : "failed";
  sqlite3_free(msg);
  return text;
}

GIDU* answerExecDBL(Session& s, const GIDU* indication) {
  const auto* idu = static_cast<const RDAXOPENIdu*>(indication->idu);
  XmTree* tree = _xm_allocTree(nullptr);
  if (tree == nullptr) return nullptr;
  ExecAnswer answer;
  s.request = idu->execDBL_RI.opId;
  if (!runExecDBL(s, idu->execDBL_RI.req, tree, &answer)) {
    _xm_freeTree(tree);
    return nullptr;
  }
  GIDU* rsp = rda_createSQLExecDBLRsp(indication, idu->execDBL_RI.opId, static_cast<uint32_t>(answer.specs.size()),
                                      answer.specs.data(), static_cast<uint32_t>(answer.rows.size()),
                                      answer.rows.data(), tree);
  if (rsp == nullptr) _xm_freeTree(tree);
  return rsp;
}

}  // namespace peer
