#include "peer/peer_checks.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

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

}  // namespace peer
