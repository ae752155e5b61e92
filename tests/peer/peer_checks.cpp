#include "peer/peer_checks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "peer/peer_sql.h"

namespace peer {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// A number as SQLite reads one from text: blanks around it, a sign,
// digits with or without a point (at least one digit), an exponent.
struct NumberText {
  std::string_view whole;
  std::string_view fraction;
  bool point = false;
  bool exponent = false;
  bool negative = false;
};
bool readNumber(std::string_view t, NumberText* n) {
  size_t i = 0;
  while (i < t.size() && space(t[i])) ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) n->negative = t[i++] == '-';
  size_t from = i;
  while (i < t.size() && digit(t[i])) ++i;
  n->whole = t.substr(from, i - from);
  if (i < t.size() && t[i] == '.') {
    n->point = true;
    from = ++i;
    while (i < t.size() && digit(t[i])) ++i;
    n->fraction = t.substr(from, i - from);
  }
  if (n->whole.empty() && n->fraction.empty()) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    n->exponent = true;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    from = i;
    while (i < t.size() && digit(t[i])) ++i;
    if (i == from) return false;
  }
  while (i < t.size() && space(t[i])) ++i;
  return i == t.size();
}

// Digits (no sign) of a whole number that fit 64 bits with the sign.
bool fits64(std::string_view digits, bool negative) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  return digits.size() < limit.size() || (digits.size() == limit.size() && digits <= limit);
}

bool twoDigits(std::string_view t, size_t at, unsigned* v) {
  if (at + 2 > t.size() || !digit(t[at]) || !digit(t[at + 1])) return false;
  *v = static_cast<unsigned>((t[at] - '0') * 10 + (t[at + 1] - '0'));
  return true;
}

// "YYYY-MM-DD" at the start of `t`: its layout, and whether its fields lie
// in their ranges.
bool dateLayout(std::string_view t, bool* inRange) {
  unsigned century = 0, year = 0, month = 0, day = 0;
  if (t.size() < 10 || !twoDigits(t, 0, &century) || !twoDigits(t, 2, &year) || t[4] != '-' ||
      !twoDigits(t, 5, &month) || t[7] != '-' || !twoDigits(t, 8, &day))
    return false;
  const unsigned y = century * 100 + year;
  constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  *inRange = y >= 1 && month >= 1 && month <= 12 && day >= 1 &&
             day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return true;
}

// "HH:MM:SS" with a fraction of 1 to 9 digits or none, the whole of `t`.
bool timeLayout(std::string_view t, bool* inRange) {
  unsigned hour = 0, minute = 0, second = 0;
  if (t.size() < 8 || !twoDigits(t, 0, &hour) || t[2] != ':' || !twoDigits(t, 3, &minute) || t[5] != ':' ||
      !twoDigits(t, 6, &second))
    return false;
  if (t.size() > 8) {
    const std::string_view fraction = t.substr(9);
    if (t[8] != '.' || fraction.empty() || fraction.size() > 9) return false;
    for (const char c : fraction)
      if (!digit(c)) return false;
  }
  *inRange = hour <= 23 && minute <= 59 && second <= 61;
  return true;
}

}  // namespace

int significantDigits(std::string_view whole, std::string_view fraction) {
  size_t first = 0;
  while (first < whole.size() && whole[first] == '0') ++first;
  if (first < whole.size()) {
    size_t last = fraction.size();
    while (last > 0 && fraction[last - 1] == '0') --last;
    if (last > 0) return static_cast<int>(whole.size() - first + last);
    size_t end = whole.size();
    while (end > first && whole[end - 1] == '0') --end;
    return static_cast<int>(end - first);
  }
  size_t from = 0;
  while (from < fraction.size() && fraction[from] == '0') ++from;
  size_t last = fraction.size();
  while (last > from && fraction[last - 1] == '0') --last;
  return static_cast<int>(last - from);
}

bool inexactNumber(std::string_view text) {
  NumberText n;
  if (!readNumber(text, &n)) return false;
  if (!n.point && !n.exponent && fits64(n.whole, n.negative)) return false;
  if (significantDigits(n.whole, n.fraction) > kExactDigits) return true;
  // Within the digits a double keeps: beyond its range (or so small that
  // it would lose them) is the other way to change.
  const std::string copy(text);
  errno = 0;
  const double d = std::strtod(copy.c_str(), nullptr);
  return std::isinf(d) || (d != 0 && std::fpclassify(d) == FP_SUBNORMAL) ||
         (d == 0 && significantDigits(n.whole, n.fraction) > 0);
}

const char* stampState(std::string_view t, Stamp kind) {
  bool dateOk = true, timeOk = true;
  switch (kind) {
    case Stamp::Date:
      if (t.size() != 10 || !dateLayout(t, &dateOk)) return "22007";
      break;
    case Stamp::Time:
      if (!timeLayout(t, &timeOk)) return "22007";
      break;
    case Stamp::Timestamp:
      if (!dateLayout(t, &dateOk) || t.size() < 11 || t[10] != ' ' || !timeLayout(t.substr(11), &timeOk))
        return "22007";
      break;
  }
  return dateOk && timeOk ? "" : "22008";
}

namespace {

// ---------------------------------------------------------------------------
// The checks

// What a column's check holds its values to.
enum Rule : int {
  kChars = 1,  // at most a characters (UTF-8 text, counted to its end)
  kOctets,     // at most a octets
  kInteger,    // a whole number of a bits
  kDecimal,    // a number of at most a - b whole digits (precision a, scale b)
  kReal,       // a finite number
  kDate,
  kTime,
  kTimestamp,  // with a fraction of at most a digits (those beyond: zeros)
};
struct ColumnRule {
  Rule rule;
  int64_t a = 0;
  int64_t b = 0;
};
// A column's check: its rule, and "column c of t is TYPE" for the
// refusal's text.
struct ColumnCheck {
  ColumnRule rule;
  std::string what;
};

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The rule of a column declared `declared`; false for a column that takes
// any value (long types, a text or binary type without its length, a type
// the peer does not know).
bool ruleOf(const char* declared, ColumnRule* r) {
  const ColumnType t = columnTypeOf(declared, SQLITE_NULL);
  const std::string d = upper(declared);
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  switch (t.type) {
    case ColType::VarChar:
    case ColType::WVarChar:
    case ColType::VarBinary:
      if (t.isLong || t.precision <= 0 || !has("(")) return false;
      *r = {t.type == ColType::VarBinary ? kOctets : kChars, t.precision};
      return true;
    case ColType::Integer:
      *r = {kInteger, has("TINYINT") ? 8 : has("SMALLINT") || has("INT2") ? 16 : 32};
      return true;
    case ColType::Decimal:  // BIGINT
      *r = {kInteger, 64};
      return true;
    case ColType::Numeric:
      *r = {kDecimal, t.precision, t.scale};
      return true;
    case ColType::Double:
      *r = {kReal};
      return true;
    case ColType::Date:
      *r = {kDate};
      return true;
    case ColType::Time:
      *r = {kTime};
      return true;
    case ColType::Timestamp:
      *r = {kTimestamp, t.precision};
      return true;
  }
  return false;
}

std::string_view textOf(sqlite3_value* v) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return t != nullptr ? std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

std::string shortened(std::string_view t) {
  return t.size() > 40 ? std::string(t.substr(0, 40)) + "..." : std::string(t);
}

// A value as a refusal shows it.
std::string shown(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_FLOAT) {
    // The fewest digits that give the double again.
    const double r = sqlite3_value_double(v);
    char buf[40];
    for (int digits = kExactDigits; digits <= 17; ++digits) {
      std::snprintf(buf, sizeof buf, "%.*g", digits, r);
      if (std::strtod(buf, nullptr) == r) break;
    }
    return buf;
  }
  if (sqlite3_value_type(v) == SQLITE_BLOB) return "a binary value";
  if (sqlite3_value_type(v) == SQLITE_INTEGER) return std::to_string(sqlite3_value_int64(v));
  return "'" + shortened(textOf(v)) + "'";
}

// How the statement gave a number SQLite made `x` of, when it is one of
// the inexact ones the guard noted (a bare one only, with `bare`); NULL
// when it is none. Matched with a margin: SQLite reads decimal text into a
// double by its own arithmetic, and writes one as text to 15 digits.
const std::string* inexactSource(const FileGuard& g, double x, bool bare = false) {
  // An infinity is matched by an infinity alone: the margin of one is
  // infinite, and would take every value for it.
  for (const FileGuard::Inexact& n : g.inexact)
    if ((n.bare || !bare) && (std::isinf(n.value) ? std::isinf(x)
                                                  : std::fabs(std::fabs(x) - std::fabs(n.value)) <=
                                                        std::fabs(n.value) * 1e-14))
      return &n.given;
  return nullptr;
}

// Whether a double reads back from a column of `scale` fraction digits as
// the number it is: the shortest decimal that makes it again has no more
// than the kExactDigits significant digits a double is read back with, or
// the column keeps no digit beyond them.
bool readsBackWhole(double r, int64_t scale) {
  if (r == 0 || !std::isfinite(r)) return true;
  const double e = std::floor(std::log10(std::fabs(r)));
  if (e + static_cast<double>(scale) < kExactDigits) return true;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*e", kExactDigits - 1, r);
  return std::strtod(buf, nullptr) == r;
}

// The decimal digits of a 64-bit integer's magnitude.
int digitsOf(int64_t n) {
  uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  int count = 1;
  while (m >= 10) {
    m /= 10;
    ++count;
  }
  return count;
}

// The characters of UTF-8 text, each NUL among them.
int64_t charsOf(std::string_view t) {
  int64_t n = 0;
  for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Whether a fraction's digits (those after the point) keep their value
// cut to `digits` of them: the others are zeros.
bool fractionFits(std::string_view fraction, int64_t digits) {
  for (size_t i = static_cast<size_t>(std::max<int64_t>(digits, 0)); i < fraction.size(); ++i)
    if (fraction[i] != '0') return false;
  return true;
}

// Checks value `v` of a column; false with the guard's refusal set when
// the column does not take it.
bool checkValue(FileGuard* g, const ColumnCheck& check, sqlite3_value* v) {
  const int type = sqlite3_value_type(v);
  if (type == SQLITE_NULL) return true;
  const int rule = check.rule.rule;
  const int64_t a = check.rule.a;
  const int64_t b = check.rule.b;
  const std::string& what = check.what;
  auto refuse = [&](const char* state, const std::string& text) {
    g->refusal = Failure{state, 0, text};
    return false;
  };
  auto beyond = [&] {
    return refuse("22003", "numeric value out of range: " + what + ": " + shown(v) + " lies beyond it");
  };
  auto noNumber = [&] {
    return refuse("22018",
                  "invalid character value for cast specification: " + what + ": " + shown(v) + " is no number");
  };
  // A number SQLite made of one the statement gave that it could not
  // keep; a double of more digits than the column reads back.
  auto changed = [&](double x, bool bare = false, int64_t scale = -1) {
    const std::string* given = inexactSource(*g, x, bare);
    if (given == nullptr && scale >= 0 && !readsBackWhole(x, scale)) {
      refuse("22003", "numeric value out of range: " + what + ": " + shown(v) +
                          " has more significant digits than the " + std::to_string(kExactDigits) +
                          " rdapeer keeps of a decimal number");
      return true;
    }
    if (given == nullptr) return false;
    refuse("22003", "numeric value out of range: " + what + ": " + *given + " would be kept as " + shown(v) +
                        ": rdapeer keeps decimal numbers to " + std::to_string(kExactDigits) +
                        " significant digits, and whole numbers from -9223372036854775808 to "
                        "9223372036854775807");
    return true;
  };
  switch (rule) {
    case kChars:
    case kOctets: {
      const std::string_view t = type == SQLITE_BLOB ? std::string_view(static_cast<const char*>(sqlite3_value_blob(v)),
                                                                         static_cast<size_t>(sqlite3_value_bytes(v)))
                                                     : textOf(v);
      const int64_t length = rule == kChars && type != SQLITE_BLOB ? charsOf(t) : static_cast<int64_t>(t.size());
      if (length > a) return refuse("22001", kTooLong + what);
      // A bare number of the text reaches a text column as SQLite writes
      // the double it made of it.
      if (type == SQLITE_TEXT && !g->inexact.empty()) {
        NumberText n;
        if (readNumber(t, &n) && changed(std::strtod(std::string(t).c_str(), nullptr), true)) return false;
      }
      break;
    }
    case kInteger: {
      const int64_t lo = a >= 64 ? INT64_MIN : -(int64_t{1} << (a - 1));
      const int64_t hi = a >= 64 ? INT64_MAX : (int64_t{1} << (a - 1)) - 1;
      if (type == SQLITE_INTEGER) {
        const int64_t n = sqlite3_value_int64(v);
        if (n < lo || n > hi) return beyond();
        if (changed(static_cast<double>(n))) return false;
      } else if (type == SQLITE_FLOAT) {
        // What SQLite keeps as a double here has a fraction or lies
        // beyond 64 bits (SQLite keeps neither end of them as an integer).
        const double r = sqlite3_value_double(v);
        const double whole = std::trunc(r);
        if (!std::isfinite(r) || (a >= 64 ? !(whole > -9223372036854775808.0 && whole < 9223372036854775808.0)
                                          : !(whole >= static_cast<double>(lo) && whole <= static_cast<double>(hi))))
          return beyond();
        if (changed(r, false, 0)) return false;
        // SQLite would keep the fraction, and the column read it back
        // without (cut off, or rounded), compare and sum it with.
        if (r != whole)
          return refuse("22003", "numeric value out of range: " + what + ": " + shown(v) +
                                     " has a fraction, which a whole-number column does not keep");
      } else {
        return noNumber();
      }
      break;
    }
    case kDecimal: {
      const int64_t whole = a - b;
      if (type == SQLITE_INTEGER) {
        const int64_t n = sqlite3_value_int64(v);
        if (n != 0 && digitsOf(n) > whole) return beyond();
        if (changed(static_cast<double>(n))) return false;
      } else if (type == SQLITE_FLOAT) {
        const double r = sqlite3_value_double(v);
        if (!std::isfinite(r)) return beyond();
        if (changed(r, false, b)) return false;
        // Read back rounded to the scale.
        if (std::fabs(r) >= std::pow(10.0, static_cast<double>(whole)) - 0.5 * std::pow(10.0, -static_cast<double>(b)))
          return beyond();
      } else {
        return noNumber();
      }
      break;
    }
    case kReal:
      if (type == SQLITE_FLOAT && !std::isfinite(sqlite3_value_double(v))) return beyond();
      if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return noNumber();
      break;
    case kDate:
    case kTime:
    case kTimestamp: {
      const char* state = "22007";
      if (type == SQLITE_TEXT) {
        const std::string_view t = textOf(v);
        state = stampState(t, rule == kDate ? Stamp::Date : rule == kTime ? Stamp::Time : Stamp::Timestamp);
        // A date column takes a timestamp: its date is what it reads.
        if (rule == kDate && *state != '\0' && t.size() > 10) state = stampState(t, Stamp::Timestamp);
        // A timestamp column keeps the fraction digits it declares: more
        // are taken when they are zeros only.
        if (rule == kTimestamp && *state == '\0' && !fractionFits(t.substr(std::min<size_t>(t.size(), 20)), a))
          return refuse("22008", "datetime field overflow: " + what + ": " + shown(v) + " has more fraction digits than the " +
                                     std::to_string(a) + " the column keeps");
      }
      if (*state != '\0')
        return refuse(state, std::string(std::string_view(state) == "22008" ? "datetime field overflow: "
                                                                             : "invalid datetime format: ") +
                                 what + ": " + shown(v));
      break;
    }
    default:
      break;
  }
  return true;
}

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Calls `f` with every literal of SQL text `t` that may be a number: the
// insides of its quoted texts (SQLite takes a double-quoted name that
// names no column as a text too) and its bare numbers (`bare` set, and
// `negated` when a minus sign goes before one: SQLite reads
// -9223372036854775808 as the least 64-bit integer, where the digits
// alone are no 64-bit integer); not its names, parameter markers, blobs
// or comments.
template <class F>
void eachLiteral(std::string_view t, F f) {
  for (size_t i = 0; i < t.size();) {
    const char c = t[i];
    const char next = i + 1 < t.size() ? t[i + 1] : '\0';
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      while (j < t.size() && !(t[j] == c && (j + 1 >= t.size() || t[j + 1] != c))) j += t[j] == c ? 2 : 1;
      const bool blob = i > 0 && (t[i - 1] == 'x' || t[i - 1] == 'X') && (i < 2 || !identChar(t[i - 2]));
      if (!blob) f(t.substr(i + 1, std::min(j, t.size()) - i - 1), false, false);
      i = j + 1;
    } else if (c == '`' || c == '[') {
      const size_t j = t.find(c == '[' ? ']' : '`', i + 1);
      i = j == std::string_view::npos ? t.size() : j + 1;
    } else if (c == '-' && next == '-') {
      i = std::min(t.find('\n', i), t.size());
    } else if (c == '/' && next == '*') {
      const size_t j = t.find("*/", i + 2);
      i = j == std::string_view::npos ? t.size() : j + 2;
    } else if (identStart(c) || c == '?' || c == ':' || c == '@' || c == '$' ||
               (c == '0' && (next == 'x' || next == 'X'))) {
      ++i;
      while (i < t.size() && identChar(t[i])) ++i;
    } else if (digit(c) || (c == '.' && digit(next))) {
      const size_t from = i;
      while (i < t.size() && digit(t[i])) ++i;
      if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && digit(t[i]);) ++i;
      if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t k = i + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
        if (k < t.size() && digit(t[k])) {
          for (i = k; i < t.size() && digit(t[i]);) ++i;
        }
      }
      size_t before = from;
      while (before > 0 && space(t[before - 1])) --before;
      f(t.substr(from, i - from), true, before > 0 && t[before - 1] == '-');
    } else {
      ++i;
    }
  }
}

// A hash of `text` in hex (FNV-1a), the same in every process.
std::string hashOf(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

constexpr std::string_view kCheckTrigger = "rdapeer_check_";

// The names of the connection's check triggers whose names start with
// `prefix`, read from its temporary schema alone.
std::vector<std::string> checksNamed(sqlite3* db, const std::string& prefix) {
  std::vector<std::string> names;
  sqlite3_stmt* raw = nullptr;
  const char* sql = "SELECT name FROM temp.sqlite_master WHERE type = 'trigger' AND substr(name, 1, length(?1)) = ?1";
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return names;
  const Stmt stmt(raw);
  sqlite3_bind_text(stmt.get(), 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
  return names;
}

// Drops the triggers named; true when there were any.
bool dropTriggers(sqlite3* db, const std::vector<std::string>& names) {
  for (const std::string& name : names) (void)runPlain(db, ("DROP TRIGGER IF EXISTS temp." + quotedName(name)).c_str());
  return !names.empty();
}

}  // namespace

// What a connection's checks hold: the columns each trigger form checks,
// by the number its triggers pass; and the tables whose checks are
// current, with the schema versions they are current at.
struct Checks {
  std::vector<std::vector<ColumnCheck>> forms;
  std::map<std::string, int64_t> formIds;  // by the form's text
  struct Current {
    std::string schema, table;
    int64_t version;      // of the table's schema
    int64_t tempVersion;  // of the temporary schema, where the triggers are
  };
  std::vector<Current> current;
  // "PRAGMA <schema>.schema_version", by schema.
  std::map<std::string, Stmt> versionReaders;
};

namespace {

// The values one call of rdapeer_check takes at most: SQLite's limit of a
// function's arguments is 127, and a table may have more columns.
constexpr size_t kValuesPerCall = 100;

// rdapeer_check(form, first, value...): values of one row, each checked by
// its column's check of the form, from column `first` of the form's on; an
// error (which fails the statement) when one is refused.
void checkFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* g = static_cast<FileGuard*>(sqlite3_user_data(ctx));
  const int64_t form = argc > 1 ? sqlite3_value_int64(argv[0]) : -1;
  const int64_t first = argc > 1 ? sqlite3_value_int64(argv[1]) : -1;
  if (g->checks == nullptr || form < 0 || form >= static_cast<int64_t>(g->checks->forms.size()) || first < 0)
    return sqlite3_result_null(ctx);
  const std::vector<ColumnCheck>& columns = g->checks->forms[static_cast<size_t>(form)];
  for (int i = 2; i < argc && static_cast<size_t>(first) + static_cast<size_t>(i - 2) < columns.size(); ++i)
    if (!checkValue(g, columns[static_cast<size_t>(first) + static_cast<size_t>(i - 2)], argv[i])) {
      sqlite3_result_error(ctx, g->refusal.text.c_str(), static_cast<int>(g->refusal.text.size()));
      sqlite3_result_error_code(ctx, SQLITE_CONSTRAINT);
      return;
    }
  sqlite3_result_null(ctx);
}

// The version of `schema` as its database has it now (-1 when it cannot
// be read), by a statement kept for it. Not read in a transaction that
// has not read that database yet (-1): reading it would take a snapshot
// there, and a write after it could no longer wait for a lock another
// connection holds (SQLite refuses at once, as the snapshot is stale).
int64_t schemaVersion(sqlite3* db, Checks& c, const std::string& schema) {
  if (schema != "temp" && sqlite3_get_autocommit(db) == 0 && sqlite3_txn_state(db, schema.c_str()) == SQLITE_TXN_NONE)
    return -1;
  Stmt& reader = c.versionReaders[schema];
  if (!reader) {
    sqlite3_stmt* raw = nullptr;
    const std::string sql = "PRAGMA " + quotedName(schema) + ".schema_version";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return -1;
    reader.reset(raw);
  }
  const int64_t v = sqlite3_step(reader.get()) == SQLITE_ROW ? sqlite3_column_int64(reader.get(), 0) : -1;
  sqlite3_reset(reader.get());
  return v;
}

// The checks of one table made current from its declared types, as the
// connection knows them; true when a trigger was made or dropped.
bool makeTableChecks(sqlite3* db, Checks& checks, const std::string& schema, const std::string& table) {
  std::vector<ColumnCheck> columns;
  std::string names, form;
  std::vector<std::string> values;  // NEW."c" of each column checked
  {
    sqlite3_stmt* raw = nullptr;
    const std::string all = "SELECT * FROM " + quotedName(schema) + "." + quotedName(table);
    if (sqlite3_prepare_v2(db, all.c_str(), -1, &raw, nullptr) != SQLITE_OK) return false;
    const Stmt stmt(raw);
    for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
      const char* declared = sqlite3_column_decltype(stmt.get(), c);
      const char* name = sqlite3_column_name(stmt.get(), c);
      ColumnRule r{};
      if (declared == nullptr || name == nullptr || !ruleOf(declared, &r)) continue;
      columns.push_back({r, std::string("column ") + name + " of " + table + " is " + declared});
      values.push_back("NEW." + quotedName(name));
      names += (names.empty() ? "" : ", ") + quotedName(name);
      form += quotedName(name) + " " + std::to_string(r.rule) + " " + std::to_string(r.a) + " " +
              std::to_string(r.b) + " " + declared + "\n";
    }
  }
  // The form's number: the same for the same columns and rules.
  int64_t id = -1;
  if (!columns.empty()) {
    form = quotedName(schema) + "." + quotedName(table) + "\n" + form;
    const auto known = checks.formIds.find(form);
    if (known != checks.formIds.end()) {
      id = known->second;
    } else {
      id = static_cast<int64_t>(checks.forms.size());
      checks.forms.push_back(std::move(columns));
      checks.formIds.emplace(form, id);
    }
  }
  // The names tell the table and the form of its checks.
  const std::string prefix = std::string(kCheckTrigger) + hashOf(schema + '.' + table) + "_";
  std::string calls;
  for (size_t first = 0; first < values.size(); first += kValuesPerCall) {
    calls += (first == 0 ? "" : ", ") + std::string("rdapeer_check(") + std::to_string(id) + ", " + std::to_string(first);
    for (size_t k = first; k < values.size() && k < first + kValuesPerCall; ++k) calls += ", " + values[k];
    calls += ")";
  }
  const std::string on =
      " ON " + quotedName(schema) + "." + quotedName(table) + " BEGIN SELECT " + calls + "; END";
  const std::string name = prefix + hashOf(on);
  std::vector<std::string> wanted;
  if (id >= 0) wanted = {name + "_insert", name + "_update"};
  std::vector<std::string> present = checksNamed(db, prefix);
  std::sort(present.begin(), present.end());
  if (present == wanted) return false;
  (void)dropTriggers(db, present);
  if (id >= 0) {
    (void)runPlain(db, ("CREATE TEMP TRIGGER " + quotedName(wanted[0]) + " BEFORE INSERT" + on).c_str());
    (void)runPlain(db, ("CREATE TEMP TRIGGER " + quotedName(wanted[1]) + " BEFORE UPDATE OF " + names + on).c_str());
  }
  return true;
}

}  // namespace

std::string quotedName(std::string_view name) {
  std::string q = "\"";
  for (const char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

bool columnTakes(const char* declared, sqlite3_value* v, const std::string& what, std::string_view given, Failure* f) {
  ColumnRule r{};
  if (declared == nullptr || !ruleOf(declared, &r)) return true;
  FileGuard g;
  noteInexact(given, {}, &g);
  if (checkValue(&g, ColumnCheck{r, what}, v)) return true;
  *f = g.refusal;
  return false;
}

bool addCheckFunction(sqlite3* db, FileGuard* guard) {
  if (guard->checks == nullptr) guard->checks = std::make_shared<Checks>();
  return sqlite3_create_function(db, "rdapeer_check", -1, SQLITE_UTF8, guard, checkFunction,
                                 nullptr, nullptr) == SQLITE_OK;
}

bool makeChecks(sqlite3* db, FileGuard* guard) {
  if (guard->checks == nullptr || guard->written.empty()) return false;
  Checks& checks = *guard->checks;
  if (guard->stale) {
    checks.current.clear();
    guard->stale = false;
  }
  // Current while neither the table's schema nor the temporary one
  // changed since they were made: no other connection's change to the
  // table, no change of this one's, no rollback that took them.
  std::map<std::string, int64_t> versions;
  auto versionOf = [&](const std::string& schema) {
    const auto known = versions.find(schema);
    return known != versions.end() ? known->second : versions[schema] = schemaVersion(db, checks, schema);
  };
  auto isCurrent = [&](const std::string& schema, const std::string& table) {
    for (const Checks::Current& c : checks.current)
      if (c.schema == schema && c.table == table)
        return c.version >= 0 && c.version == versionOf(schema) && c.tempVersion >= 0 &&
               c.tempVersion == versionOf("temp");
    return false;
  };
  bool changed = false;
  bool made = false;
  for (const auto& [schema, table] : guard->written) {
    if (isCurrent(schema, table)) continue;
    changed |= makeTableChecks(db, checks, schema, table);
    made = true;
  }
  if (!made) return false;
  // The versions they are current at, once all are made.
  versions.clear();
  for (const auto& [schema, table] : guard->written) {
    const Checks::Current now{schema, table, versionOf(schema), versionOf("temp")};
    auto known = std::find_if(checks.current.begin(), checks.current.end(),
                              [&](const Checks::Current& c) { return c.schema == schema && c.table == table; });
    if (known != checks.current.end()) *known = now;
    else checks.current.push_back(now);
  }
  return changed;
}

bool dropChecks(sqlite3* db, FileGuard* guard) {
  forgetChecks(guard);
  return dropTriggers(db, checksNamed(db, std::string(kCheckTrigger)));
}

void forgetChecks(FileGuard* guard) {
  if (guard->checks == nullptr) return;
  guard->checks->current.clear();
  guard->checks->versionReaders.clear();
}

void noteInexact(std::string_view sql, const std::vector<Held>& values, FileGuard* guard) {
  guard->inexact.clear();
  auto note = [&](std::string_view text, const std::string& given, bool bare, bool negated = false) {
    const std::string copy = (negated ? "-" : "") + std::string(text);
    if (!inexactNumber(copy)) return;
    guard->inexact.push_back(FileGuard::Inexact{std::strtod(copy.c_str(), nullptr), given, bare});
  };
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].type == SQLITE_TEXT)
      note(values[i].bytes, shortened(values[i].bytes) + " (argument " + std::to_string(i + 1) + ")", false);
  eachLiteral(sql, [&](std::string_view t, bool bare, bool negated) { note(t, shortened(t), bare, negated); });
}

}  // namespace peer
