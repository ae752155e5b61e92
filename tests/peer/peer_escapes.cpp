#include "peer/peer_escapes.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "peer/peer_checks.h"

namespace peer {

namespace {

constexpr FnEscape kFnEscapes[] = {
    // String functions.
    {"CONCAT", 2, 2, "($1 || $2)", SQL_STRING_FUNCTIONS, SQL_FN_STR_CONCAT},
    {"LCASE", 1, 1, "lower($1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_LCASE},
    {"LEFT", 2, 2, "substr($1, 1, $2)", SQL_STRING_FUNCTIONS, SQL_FN_STR_LEFT},
    // Without its trailing blanks, as ODBC counts.
    {"LENGTH", 1, 1, "length(rtrim($1))", SQL_STRING_FUNCTIONS, SQL_FN_STR_LENGTH},
    {"LOCATE", 2, 3, "rdapeer_locate($*)", SQL_STRING_FUNCTIONS, SQL_FN_STR_LOCATE | SQL_FN_STR_LOCATE_2},
    {"LTRIM", 1, 1, "ltrim($1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_LTRIM},
    {"REPLACE", 3, 3, "replace($*)", SQL_STRING_FUNCTIONS, SQL_FN_STR_REPLACE},
    {"RIGHT", 2, 2, "rdapeer_right($*)", SQL_STRING_FUNCTIONS, SQL_FN_STR_RIGHT},
    {"RTRIM", 1, 1, "rtrim($1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_RTRIM},
    {"SUBSTRING", 2, 3, "substr($*)", SQL_STRING_FUNCTIONS, SQL_FN_STR_SUBSTRING},
    {"UCASE", 1, 1, "upper($1)", SQL_STRING_FUNCTIONS, SQL_FN_STR_UCASE},
    // Numeric functions.
    {"ABS", 1, 1, "abs($1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ABS},
    {"CEILING", 1, 1, "rdapeer_ceiling($1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_CEILING},
    {"FLOOR", 1, 1, "rdapeer_floor($1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_FLOOR},
    {"MOD", 2, 2, "rdapeer_mod($*)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_MOD},
    {"PI", 0, 0, "rdapeer_pi()", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_PI},
    {"POWER", 2, 2, "rdapeer_power($*)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_POWER},
    {"RAND", 0, 1, "rdapeer_rand($*)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_RAND},
    {"ROUND", 2, 2, "rdapeer_round($*)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_ROUND},
    {"SIGN", 1, 1, "rdapeer_sign($1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SIGN},
    {"SQRT", 1, 1, "rdapeer_sqrt($1)", SQL_NUMERIC_FUNCTIONS, SQL_FN_NUM_SQRT},
    // Time and date functions, on the peer's local time.
    {"CURDATE", 0, 0, "date('now', 'localtime')", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURDATE},
    {"CURTIME", 0, 0, "time('now', 'localtime')", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_CURTIME},
    {"DAYOFMONTH", 1, 1, "CAST(strftime('%d', $1) AS INTEGER)", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFMONTH},
    // 1 for Sunday.
    {"DAYOFWEEK", 1, 1, "(CAST(strftime('%w', $1) AS INTEGER) + 1)", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_DAYOFWEEK},
    {"HOUR", 1, 1, "CAST(strftime('%H', $1) AS INTEGER)", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_HOUR},
    {"MINUTE", 1, 1, "CAST(strftime('%M', $1) AS INTEGER)", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_MINUTE},
    {"MONTH", 1, 1, "CAST(strftime('%m', $1) AS INTEGER)", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_MONTH},
    {"NOW", 0, 0, "datetime('now', 'localtime')", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_NOW},
    {"SECOND", 1, 1, "CAST(strftime('%S', $1) AS INTEGER)", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_SECOND},
    {"YEAR", 1, 1, "CAST(strftime('%Y', $1) AS INTEGER)", SQL_TIMEDATE_FUNCTIONS, SQL_FN_TD_YEAR},
    // System functions: the database clients name tables in without a
    // qualifier, and the user of the association (QV_INFO's
    // SQL_USER_NAME, which R-Initialize sets).
    {"DATABASE", 0, 0, "'main'", SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_DBNAME},
    {"IFNULL", 2, 2, "ifnull($*)", SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_IFNULL},
    {"USER", 0, 0, "(SELECT INFO_TEXT FROM QV_INFO WHERE INFO_NUM = 47)", SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME},
};

// CONVERT's character and binary target types (without their SQL_
// prefix) and the SQLite types of the CAST they become: every value has
// such a form.
struct Conversion {
  const char* odbc;
  const char* sqlite;
};
constexpr Conversion kConversions[] = {
    {"CHAR", "TEXT"},    {"VARCHAR", "TEXT"},   {"LONGVARCHAR", "TEXT"},   {"WCHAR", "TEXT"}, {"WVARCHAR", "TEXT"},
    {"WLONGVARCHAR", "TEXT"}, {"BINARY", "BLOB"}, {"VARBINARY", "BLOB"}, {"LONGVARBINARY", "BLOB"},
};

// CONVERT's numeric target types, which rdapeer_convert(value, 'TYPE')
// converts to: only what the type can hold, else an error (22018 for a
// text that is no number, 22003 beyond the type's range).
enum class NumberKind { Integer, Double, Single, Numeric };
struct NumericTarget {
  const char* odbc;
  NumberKind kind;
  int64_t min;  // of an Integer
  int64_t max;
};
constexpr NumericTarget kNumericTargets[] = {
    {"BIGINT", NumberKind::Integer, INT64_MIN, INT64_MAX},
    {"INTEGER", NumberKind::Integer, INT32_MIN, INT32_MAX},
    {"SMALLINT", NumberKind::Integer, INT16_MIN, INT16_MAX},
    {"TINYINT", NumberKind::Integer, INT8_MIN, INT8_MAX},
    {"DOUBLE", NumberKind::Double, 0, 0},
    {"FLOAT", NumberKind::Double, 0, 0},
    {"REAL", NumberKind::Single, 0, 0},
    {"NUMERIC", NumberKind::Numeric, 0, 0},
    {"DECIMAL", NumberKind::Numeric, 0, 0},
};

const NumericTarget* numericTarget(std::string_view odbc) {
  for (const NumericTarget& t : kNumericTargets)
    if (odbc == t.odbc) return &t;
  return nullptr;
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

// The end of the literal, quoted name or comment that starts at `i`; `i`
// itself when none starts there. An unclosed one runs to the end.
size_t spanEnd(std::string_view t, size_t i) {
  const char c = t[i];
  if (c == '\'' || c == '"' || c == '`' || c == '[') {
    const char close = c == '[' ? ']' : c;
    size_t j = i + 1;
    while (j < t.size()) {
      if (t[j] == close) {
        if (close != ']' && j + 1 < t.size() && t[j + 1] == close) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    return t.size();
  }
  if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') return std::min(t.find('\n', i), t.size());
  if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
    const size_t e = t.find("*/", i + 2);
    return e == std::string_view::npos ? t.size() : e + 2;
  }
  return i;
}

// The position of the brace or parenthesis that closes the one at `open`
// (npos when there is none), over literals, comments and nested pairs.
size_t closing(std::string_view t, size_t open) {
  std::vector<char> want{t[open] == '{' ? '}' : ')'};
  for (size_t i = open + 1; i < t.size();) {
    if (const size_t e = spanEnd(t, i); e != i) {
      i = e;
      continue;
    }
    const char c = t[i];
    if (c == '{' || c == '(') {
      want.push_back(c == '{' ? '}' : ')');
    } else if (c == '}' || c == ')') {
      if (c != want.back()) return std::string_view::npos;
      want.pop_back();
      if (want.empty()) return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// A text that is one single-quoted literal and nothing else.
bool oneLiteral(std::string_view t) { return !t.empty() && t[0] == '\'' && spanEnd(t, 0) == t.size() && t.size() >= 2 && t.back() == '\''; }

class Translator {
 public:
  explicit Translator(std::string* error) : error_(error) {}
  // The SQLSTATE of the refusal.
  const char* state() const { return state_; }

  bool text(std::string_view t, std::string* out) {
    for (size_t i = 0; i < t.size();) {
      if (const size_t e = spanEnd(t, i); e != i) {
        out->append(t.substr(i, e - i));
        i = e;
      } else if (t[i] == '{') {
        const size_t close = closing(t, i);
        if (close == std::string_view::npos) return fail("an ODBC escape without its closing brace: " + excerpt(t.substr(i)));
        if (!escape(t.substr(i + 1, close - i - 1), out)) return false;
        i = close + 1;
      } else {
        *out += t[i++];
      }
    }
    return true;
  }

 private:
  bool fail(const std::string& why) {
    *error_ = why;
    return false;
  }
  static std::string excerpt(std::string_view t) {
    return std::string(t.substr(0, 40)) + (t.size() > 40 ? "..." : "");
  }
  bool unsupported(const std::string& what) { return fail("the ODBC escape " + what + " is not supported by rdapeer"); }

  bool escape(std::string_view body, std::string* out) {
    body = trimmed(body);
    if (!body.empty() && body[0] == '?')
      return fail("the ODBC escape {? = call} is a statement of its own: it cannot stand inside another");
    size_t n = 0;
    while (n < body.size() && std::isalpha(static_cast<unsigned char>(body[n]))) ++n;
    const std::string keyword = upper(body.substr(0, n));
    const std::string_view rest = trimmed(body.substr(n));
    if (keyword == "D" || keyword == "T" || keyword == "TS") {
      if (!oneLiteral(rest)) return fail("the ODBC escape {" + keyword + "} takes one quoted literal: {" + excerpt(body) + "}");
      // A date or time that does not exist is refused here, where it is
      // known to be one: SQLite would keep the text as it is.
      const Stamp kind = keyword == "D" ? Stamp::Date : keyword == "T" ? Stamp::Time : Stamp::Timestamp;
      const std::string_view value = rest.substr(1, rest.size() - 2);
      if (const char* refused = stampState(value, kind); *refused != '\0') {
        static constexpr const char* kWhat[] = {"date (YYYY-MM-DD)", "time (HH:MM:SS)",
                                                "timestamp (YYYY-MM-DD HH:MM:SS[.fraction])"};
        state_ = refused;
        return fail("the ODBC escape {" + std::string(body.substr(0, n)) + " " + std::string(rest) + "} is no " +
                    kWhat[static_cast<int>(kind)] +
                    (std::string_view(refused) == "22008" ? ": a field lies beyond its range" : ""));
      }
      out->append(rest);
      return true;
    }
    if (keyword == "ESCAPE") {
      if (!oneLiteral(rest)) return fail("the ODBC escape {escape} takes one quoted character: {" + excerpt(body) + "}");
      out->append("ESCAPE ").append(rest);
      return true;
    }
    if (keyword == "OJ") return text(rest, out);
    if (keyword == "FN") return function(rest, out);
    if (keyword == "CALL")
      return fail("the ODBC escape {call} is a statement of its own: it cannot stand inside another");
    return unsupported("{" + (keyword.empty() ? excerpt(body) : std::string(body.substr(0, n))) + "}");
  }

  bool function(std::string_view call, std::string* out) {
    size_t n = 0;
    while (n < call.size() && (std::isalnum(static_cast<unsigned char>(call[n])) || call[n] == '_')) ++n;
    const std::string name = upper(call.substr(0, n));
    size_t open = n;
    while (open < call.size() && blank(call[open])) ++open;
    const size_t close = open < call.size() && call[open] == '(' ? closing(call, open) : std::string_view::npos;
    if (name.empty() || close == std::string_view::npos || !trimmed(call.substr(close + 1)).empty())
      return fail("the ODBC escape {fn} takes a function and its arguments: {fn " + excerpt(call) + "}");
    // The arguments, split at the commas outside parentheses, braces,
    // literals and comments, each translated.
    std::vector<std::string> args;
    const std::string_view inner = call.substr(open + 1, close - open - 1);
    if (!trimmed(inner).empty()) {
      size_t from = 0;
      for (size_t i = 0; i <= inner.size();) {
        if (i < inner.size()) {
          if (const size_t e = spanEnd(inner, i); e != i) {
            i = e;
            continue;
          }
          if (inner[i] == '(' || inner[i] == '{') {
            const size_t c = closing(inner, i);
            i = c == std::string_view::npos ? inner.size() : c + 1;
            continue;
          }
        }
        if (i == inner.size() || inner[i] == ',') {
          std::string arg;
          if (!text(trimmed(inner.substr(from, i - from)), &arg)) return false;
          args.push_back(std::move(arg));
          from = i + 1;
        }
        ++i;
      }
    }
    if (name == "CONVERT") return convert(args, out);
    const FnEscape* f = nullptr;
    for (const FnEscape& e : kFnEscapes)
      if (name == e.name) f = &e;
    if (f == nullptr) return unsupported("{fn " + std::string(call.substr(0, n)) + "}");
    const int count = static_cast<int>(args.size());
    if (count < f->minArgs || count > f->maxArgs) {
      const std::string want = f->minArgs == f->maxArgs ? std::to_string(f->minArgs)
                                                         : std::to_string(f->minArgs) + " or " + std::to_string(f->maxArgs);
      return fail("the ODBC escape {fn " + name + "} takes " + want + " argument" + (f->maxArgs == 1 ? "" : "s") +
                  ", not " + std::to_string(count));
    }
    for (const char* p = f->form; *p != '\0'; ++p) {
      if (*p == '$' && p[1] == '*') {
        for (size_t k = 0; k < args.size(); ++k) out->append(k > 0 ? ", " : "").append(args[k]);
        ++p;
      } else if (*p == '$' && p[1] >= '1' && p[1] <= '9') {
        out->append(args[static_cast<size_t>(p[1] - '1')]);
        ++p;
      } else {
        *out += *p;
      }
    }
    return true;
  }

  bool convert(const std::vector<std::string>& args, std::string* out) {
    if (args.size() != 2) return fail("the ODBC escape {fn CONVERT} takes a value and an SQL type");
    std::string type = upper(trimmed(args[1]));
    if (type.rfind("SQL_", 0) == 0) type.erase(0, 4);
    if (numericTarget(type) != nullptr) {
      out->append("rdapeer_convert(").append(args[0]).append(", '").append(type).append("')");
      return true;
    }
    for (const Conversion& c : kConversions)
      if (type == c.odbc) {
        out->append("CAST(").append(args[0]).append(" AS ").append(c.sqlite).append(")");
        return true;
      }
    return unsupported("{fn CONVERT} to " + std::string(trimmed(args[1])));
  }

  std::string* error_;
  const char* state_ = "42000";
};

// ---------------------------------------------------------------------------
// The SQL functions of the translations. NULL in gives NULL out.

bool anyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

// The byte offset of character `n` (0-based) of UTF-8 text, or its end.
size_t offsetOfChar(std::string_view t, int64_t n) {
  size_t i = 0;
  for (int64_t k = 0; k < n && i < t.size(); ++k) {
    ++i;
    while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

int64_t charsIn(std::string_view t) {
  int64_t n = 0;
  for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string_view textArg(sqlite3_value* v) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return t != nullptr ? std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// RIGHT(s, n): the last n characters.
void rightFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::string_view s = textArg(argv[0]);
  const int64_t n = std::max<int64_t>(0, sqlite3_value_int64(argv[1]));
  const int64_t total = charsIn(s);
  const size_t from = offsetOfChar(s, std::max<int64_t>(0, total - n));
  sqlite3_result_text(ctx, s.data() + from, static_cast<int>(s.size() - from), SQLITE_TRANSIENT);
}

// LOCATE(needle, haystack [, start]): the character position of the first
// occurrence at or after start (1 by default), 0 when there is none.
void locateFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::string needle(textArg(argv[0]));
  const std::string_view hay = textArg(argv[1]);
  const int64_t start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
  if (start < 1) return sqlite3_result_int(ctx, 0);
  const size_t from = offsetOfChar(hay, start - 1);
  const size_t at = from <= hay.size() ? hay.find(needle, from) : std::string_view::npos;
  sqlite3_result_int64(ctx, at == std::string_view::npos ? 0 : charsIn(hay.substr(0, at)) + 1);
}

bool integral(sqlite3_value* v) { return sqlite3_value_numeric_type(v) == SQLITE_INTEGER; }

void ceilingFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (integral(argv[0])) return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
  sqlite3_result_double(ctx, std::ceil(sqlite3_value_double(argv[0])));
}

void floorFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (integral(argv[0])) return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
  sqlite3_result_double(ctx, std::floor(sqlite3_value_double(argv[0])));
}

// MOD(a, b): the remainder of a / b, with the sign of a; NULL for b = 0.
void modFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (integral(argv[0]) && integral(argv[1])) {
    const int64_t a = sqlite3_value_int64(argv[0]), b = sqlite3_value_int64(argv[1]);
    if (b == 0) return sqlite3_result_null(ctx);
    return sqlite3_result_int64(ctx, b == -1 ? 0 : a % b);
  }
  const double b = sqlite3_value_double(argv[1]);
  if (b == 0) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, std::fmod(sqlite3_value_double(argv[0]), b));
}

void signFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double d = sqlite3_value_double(argv[0]);
  sqlite3_result_int(ctx, d > 0 ? 1 : d < 0 ? -1 : 0);
}

void resultReal(sqlite3_context* ctx, double d) {
  if (std::isfinite(d)) sqlite3_result_double(ctx, d);
  else sqlite3_result_null(ctx);
}

void sqrtFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double d = sqlite3_value_double(argv[0]);
  if (d < 0) return sqlite3_result_null(ctx);
  resultReal(ctx, std::sqrt(d));
}

void powerFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  resultReal(ctx, std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

void piFn(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_double(ctx, M_PI); }

// RAND([seed]): a number in [0, 1); the same one for the same seed.
void randFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  uint64_t seed = 0;
  if (argc > 0 && sqlite3_value_type(argv[0]) != SQLITE_NULL) seed = static_cast<uint64_t>(sqlite3_value_int64(argv[0]));
  else sqlite3_randomness(sizeof seed, &seed);
  std::mt19937_64 engine(seed);
  sqlite3_result_double(ctx, static_cast<double>(engine() >> 11) / 9007199254740992.0);
}

// ROUND(x, n): x rounded to n places after the point, or before it for a
// negative n; halves away from zero.
void roundFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const int64_t places = std::clamp<int64_t>(sqlite3_value_int64(argv[1]), -18, 18);
  if (integral(argv[0])) {
    const int64_t x = sqlite3_value_int64(argv[0]);
    if (places >= 0) return sqlite3_result_int64(ctx, x);
    int64_t unit = 1;
    for (int64_t k = 0; k < -places; ++k) unit *= 10;
    const int64_t rest = x % unit;
    int64_t r = x - rest;
    if (rest != 0 && (rest < 0 ? -rest : rest) * 2 >= unit) {
      if (x < 0 ? r >= INT64_MIN + unit : r <= INT64_MAX - unit) r += x < 0 ? -unit : unit;
    }
    return sqlite3_result_int64(ctx, r);
  }
  const double scale = std::pow(10.0, static_cast<double>(places));
  resultReal(ctx, std::round(sqlite3_value_double(argv[0]) * scale) / scale);
}

// A number written as text, as CONVERT takes one: blanks around it, a
// sign, digits with or without a point, an exponent. Integral ones that
// fit 64 bits are integers.
enum class Parsed { Integer, Real, NotANumber, Overflow };
Parsed parseNumber(std::string_view t, int64_t* integer, double* real) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  // from_chars takes a '-' but no '+'.
  if (!t.empty() && t[0] == '+' && (t.size() < 2 || t[1] != '-')) t.remove_prefix(1);
  size_t k = !t.empty() && t[0] == '-' ? 1 : 0;
  const size_t intStart = k;
  while (k < t.size() && isDigit(t[k])) ++k;
  const size_t intEnd = k;
  size_t fracStart = k, fracEnd = k;
  if (k < t.size() && t[k] == '.') {
    fracStart = ++k;
    while (k < t.size() && isDigit(t[k])) ++k;
    fracEnd = k;
  }
  if (intEnd == intStart && fracEnd == fracStart) return Parsed::NotANumber;
  const bool point = fracStart != intEnd;
  int64_t exponent = 0;
  bool hasExponent = false;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    hasExponent = true;
    ++k;
    const bool negative = k < t.size() && t[k] == '-';
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) ++k;
    const size_t from = k;
    for (; k < t.size() && isDigit(t[k]); ++k) exponent = std::min<int64_t>(exponent * 10 + (t[k] - '0'), 1000000);
    if (k == from) return Parsed::NotANumber;
    if (negative) exponent = -exponent;
  }
  if (k != t.size()) return Parsed::NotANumber;
  const char* end = t.data() + t.size();
  if (!point && !hasExponent && std::from_chars(t.data(), end, *integer).ec == std::errc()) return Parsed::Integer;
  const std::from_chars_result r = std::from_chars(t.data(), end, *real);
  if (r.ec == std::errc()) return Parsed::Real;
  // Beyond a double: too great, or so small that it is zero. The place of
  // the first significant digit tells which.
  int64_t magnitude = 0;
  size_t first = intStart;
  while (first < intEnd && t[first] == '0') ++first;
  if (first < intEnd) {
    magnitude = static_cast<int64_t>(intEnd - first) - 1 + exponent;
  } else {
    first = fracStart;
    while (first < fracEnd && t[first] == '0') ++first;
    magnitude = -static_cast<int64_t>(first - fracStart + 1) + exponent;
  }
  if (magnitude > 0) return Parsed::Overflow;
  *real = intStart == 1 ? -0.0 : 0.0;
  return Parsed::Real;
}

// The whole part of a number written as text, as parseNumber reads it,
// compared exactly: false when it lies beyond [min, max], else `*v`.
bool exactWhole(std::string_view t, int64_t min, int64_t max, int64_t* v) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  std::string digits;
  int64_t point = 0;  // digits before the point
  size_t k = 0;
  for (; k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])); ++k) digits += t[k];
  point = static_cast<int64_t>(digits.size());
  if (k < t.size() && t[k] == '.')
    for (++k; k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])); ++k) digits += t[k];
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    const bool down = k < t.size() && t[k] == '-';
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) ++k;
    int64_t e = 0;
    for (; k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])); ++k)
      e = std::min<int64_t>(e * 10 + (t[k] - '0'), 1000000);
    point += down ? -e : e;
  }
  // Leading zeros say nothing; past 19 digits no 64-bit integer is left.
  size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  point -= static_cast<int64_t>(first);
  digits.erase(0, first);
  uint64_t magnitude = 0;
  if (point > 19) return false;
  for (int64_t i = 0; i < point; ++i) {
    const size_t at = static_cast<size_t>(i);
    const uint64_t d = at < digits.size() ? static_cast<uint64_t>(digits[at] - '0') : 0;
    if (magnitude > (UINT64_MAX - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  if (negative) {
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    *v = magnitude == 0 ? 0 : static_cast<int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    *v = static_cast<int64_t>(magnitude);
  }
  return *v >= min && *v <= max;
}

void refuseConversion(sqlite3_context* ctx, int code, const std::string& text) {
  sqlite3_result_error(ctx, text.c_str(), static_cast<int>(text.size()));
  sqlite3_result_error_code(ctx, code);
}

// rdapeer_convert(value, 'TYPE'): {fn CONVERT(value, SQL_TYPE)} to a numeric
// type, the value as that type holds it (an integer type drops a
// fraction); a value it cannot hold is an error, SQLITE_MISMATCH for a text
// that is no number, SQLITE_RANGE for one beyond the type's range.
void convertFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const NumericTarget* target = numericTarget(textArg(argv[1]));
  if (target == nullptr) return sqlite3_result_error(ctx, "rdapeer_convert: no such numeric type", -1);
  int64_t integer = 0;
  double real = 0;
  bool isInteger = false;
  auto shown = [&] {
    const std::string_view t = textArg(argv[0]);
    return std::string(t.substr(0, 40)) + (t.size() > 40 ? "..." : "");
  };
  auto outOfRange = [&] {
    refuseConversion(ctx, SQLITE_RANGE,
                     "{fn CONVERT}: " + shown() + " is out of the range of SQL_" + target->odbc);
  };
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
      integer = sqlite3_value_int64(argv[0]);
      isInteger = true;
      break;
    case SQLITE_FLOAT:
      real = sqlite3_value_double(argv[0]);
      break;
    default: {
      const Parsed parsed = parseNumber(textArg(argv[0]), &integer, &real);
      if (parsed == Parsed::NotANumber)
        return refuseConversion(ctx, SQLITE_MISMATCH, "{fn CONVERT}: '" + shown() + "' is not a number");
      // A text is taken exactly: an integer type gets its whole part as
      // written, not as a double holds it; a decimal number that a double
      // would change is refused.
      if (parsed != Parsed::Integer && target->kind == NumberKind::Integer) {
        if (!exactWhole(textArg(argv[0]), target->min, target->max, &integer)) return outOfRange();
        return sqlite3_result_int64(ctx, integer);
      }
      if (target->kind == NumberKind::Numeric && inexactNumber(textArg(argv[0])))
        return refuseConversion(ctx, SQLITE_RANGE,
                                "{fn CONVERT}: " + shown() + " has more than the " + std::to_string(kExactDigits) +
                                    " significant digits rdapeer keeps of a decimal number");
      if (parsed == Parsed::Overflow) return outOfRange();
      isInteger = parsed == Parsed::Integer;
    }
  }
  if (!isInteger && !std::isfinite(real)) return outOfRange();
  switch (target->kind) {
    case NumberKind::Integer: {
      if (!isInteger) {
        const double whole = std::trunc(real);
        // The double of the greatest value is a power of two, one beyond.
        if (!(whole >= static_cast<double>(target->min) && whole < static_cast<double>(target->max) + 1.0))
          return outOfRange();
        integer = static_cast<int64_t>(whole);
      }
      if (integer < target->min || integer > target->max) return outOfRange();
      return sqlite3_result_int64(ctx, integer);
    }
    case NumberKind::Double:
    case NumberKind::Single: {
      const double value = isInteger ? static_cast<double>(integer) : real;
      if (target->kind == NumberKind::Single && std::fabs(value) > FLT_MAX) return outOfRange();
      return sqlite3_result_double(ctx, value);
    }
    case NumberKind::Numeric:
      // Integral values as integers, as SQLite's NUMERIC keeps them.
      if (!isInteger && real == std::trunc(real) && real >= -9223372036854775808.0 && real < 9223372036854775808.0)
        return sqlite3_result_int64(ctx, static_cast<int64_t>(real));
      if (isInteger) return sqlite3_result_int64(ctx, integer);
      return sqlite3_result_double(ctx, real);
  }
}

// The characters of UTF-8 text as SQLite's LIKE counts them: a lead byte
// and the continuation bytes after it.
std::vector<std::string_view> charsOf(std::string_view t) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < t.size();) {
    size_t j = i + 1;
    if (static_cast<unsigned char>(t[i]) >= 0xC0)
      while (j < t.size() && (static_cast<unsigned char>(t[j]) & 0xC0) == 0x80) ++j;
    out.push_back(t.substr(i, j - i));
    i = j;
  }
  return out;
}

// One character against another, ASCII letters without regard to case
// (whatever the locale).
bool sameChar(std::string_view a, std::string_view b) {
  if (a.size() != 1 || b.size() != 1) return a == b;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a[0]) == lower(b[0]);
}

// x LIKE pattern without an ESCAPE clause (SQLite calls like(pattern, x)):
// SQLite's LIKE with '\' as its escape character, so that the patterns of
// the catalog functions, whose escape character the peer names, match a
// literal '_' or '%' where it is escaped. An ESCAPE clause calls SQLite's
// own three-argument like(), with the character it names.
void likeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (anyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::string_view pattern = textArg(argv[0]);
  if (static_cast<int64_t>(pattern.size()) >
      sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
    return sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
  // The pattern as characters to match (a '_' or '%' after the escape
  // among them) and wildcards; an escape at its end matches nothing.
  enum class Kind { Char, One, Any };
  struct Token {
    Kind kind;
    std::string_view c;
  };
  std::vector<Token> tokens;
  const std::vector<std::string_view> p = charsOf(pattern);
  for (size_t k = 0; k < p.size(); ++k) {
    if (p[k] == "\\") {
      if (++k == p.size()) return sqlite3_result_int(ctx, 0);
      tokens.push_back({Kind::Char, p[k]});
    } else {
      tokens.push_back({p[k] == "_" ? Kind::One : p[k] == "%" ? Kind::Any : Kind::Char, p[k]});
    }
  }
  // Greedy, going back only to the last '%': at most pattern times value
  // steps, whatever the pattern.
  const std::vector<std::string_view> v = charsOf(textArg(argv[1]));
  size_t t = 0, at = 0, anyT = tokens.size(), anyAt = 0;
  while (at < v.size()) {
    if (t < tokens.size() && tokens[t].kind == Kind::Any) {
      anyT = t++;
      anyAt = at;
    } else if (t < tokens.size() && (tokens[t].kind == Kind::One || sameChar(tokens[t].c, v[at]))) {
      ++t;
      ++at;
    } else if (anyT != tokens.size()) {
      t = anyT + 1;
      at = ++anyAt;
    } else {
      return sqlite3_result_int(ctx, 0);
    }
  }
  while (t < tokens.size() && tokens[t].kind == Kind::Any) ++t;
  sqlite3_result_int(ctx, t == tokens.size() ? 1 : 0);
}

struct SqlFunction {
  const char* name;
  int args;  // -1: any number
  void (*fn)(sqlite3_context*, int, sqlite3_value**);
  bool deterministic;
};
constexpr SqlFunction kSqlFunctions[] = {
    {"rdapeer_right", 2, rightFn, true},     {"rdapeer_locate", -1, locateFn, true},
    {"rdapeer_ceiling", 1, ceilingFn, true}, {"rdapeer_floor", 1, floorFn, true},
    {"rdapeer_mod", 2, modFn, true},         {"rdapeer_sign", 1, signFn, true},
    {"rdapeer_sqrt", 1, sqrtFn, true},       {"rdapeer_power", 2, powerFn, true},
    {"rdapeer_pi", 0, piFn, true},           {"rdapeer_rand", -1, randFn, false},
    {"rdapeer_round", 2, roundFn, true},     {"like", 2, likeFn, true},
    {"rdapeer_convert", 2, convertFn, true},
};

}  // namespace

uint32_t escapeFunctionMask(int32_t infoType) {
  uint32_t mask = 0;
  for (const FnEscape& e : kFnEscapes)
    if (e.infoType == infoType) mask |= e.bit;
  return mask;
}

bool translateEscapes(std::string_view text, std::string* out, std::string* error, const char** state) {
  out->clear();
  out->reserve(text.size());
  // Most texts have no escape at all.
  if (text.find('{') == std::string_view::npos) {
    out->assign(text);
    return true;
  }
  Translator t(error);
  if (t.text(text, out)) return true;
  if (state != nullptr) *state = t.state();
  return false;
}

std::string addEscapeFunctions(sqlite3* db) {
  for (const SqlFunction& f : kSqlFunctions)
    if (sqlite3_create_function(db, f.name, f.args, SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0), nullptr,
                                f.fn, nullptr, nullptr) != SQLITE_OK)
      return sqlite3_errmsg(db);
  return "";
}

}  // namespace peer
