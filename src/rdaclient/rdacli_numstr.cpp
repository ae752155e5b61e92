/*
 * Turns a client's numeric text into the octets sent for a numeric column, in one of two forms
 * picked by the connection: a digit string using the connection's decimal point, or an 8-byte
 * signed binary number. RDA_cliCvrtNumStr first trims blanks and refuses anything that is not a
 * decimal number. It then calls either digitString or RDA_cliCvrtNumStr_8ByteNumeric. Both fit the
 * text to the scale asked for and report the digits they cut in *indicator. The binary form builds
 * its value in four 16-bit words with bmul and badd.
 */
#include "src/rdaclient/rdacli_numstr.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "src/rdaclient/rdacli_handles.h"

namespace {

constexpr const char* kSrc = "src/rdacli_numstr";

// The 8-byte magnitude is four 16-bit words, least significant word first, which is the layout
// bmul and badd expect.
constexpr uint32_t kWords = 4;
// The top bit of the highest word holds the sign in the output, so a magnitude reaching it does
// not fit.
constexpr uint16_t kSignWordBit = 0x8000;

// A text that holds at most `max` characters before its terminator: its
// length, or max + 1 when it is longer.
size_t boundedLength(const char* text, size_t max) { return text != nullptr ? strnlen(text, max + 1) : 0; }

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The digit-string form.
int32_t digitString(char point, const char* text, int32_t maxPrecision, OctStgV* numeric, int32_t* precision,
                    int16_t* scale, int32_t* indicator) {
  *indicator = 0;
  *precision = maxPrecision;
  // Longer text comes back as kRdaCliNumericText + 1 and null or empty text as 0, so both fail the
  // check below.
  size_t len = boundedLength(text, kRdaCliNumericText);
  if (len == 0 || len > kRdaCliNumericText) return 0;
  char buf[kRdaCliNumericBuffer];
  std::memcpy(buf, text, len);
  const int32_t s = std::max<int32_t>(*scale, 0);
  // The last point is taken, though the caller's check has already allowed at most one.
  const char* found = static_cast<const char*>(memrchr(buf, point, len));
  if (found != nullptr) {
    const auto pos = static_cast<size_t>(found - buf);
    size_t fraction = len - pos - 1;
    if (fraction < static_cast<size_t>(s)) {
      // Example: "1.5" with scale 3 becomes "1.500"; padding stops at kRdaCliNumericText
      // characters.
      while (fraction < static_cast<size_t>(s) && len < kRdaCliNumericText) {
        buf[len++] = '0';
        ++fraction;
      }
    } else if (fraction > static_cast<size_t>(s)) {
      // Cut, not rounded; the digits dropped are counted, as the 8-byte
      // form counts its own.
      *indicator = static_cast<int32_t>(fraction - static_cast<size_t>(s));
      // Example: "12.345" with scale 2 gives pos 2 and fraction 3, so indicator is 1 and len is 5,
      // leaving "12.34".
      len = pos + 1 + static_cast<size_t>(s);
    }
    *scale = static_cast<int16_t>(s);
  } else {
    // The point and the fraction must fit beside the digits.
    const int32_t room = static_cast<int32_t>(kRdaCliNumericText) - 1 - static_cast<int32_t>(len);
    // One character of room is kept for the point. Example: "7" with scale 2 becomes "7.00" with
    // scale 2; with no room the text stays and scale becomes 0.
    const int32_t lowered = std::max(0, std::min(s, room));
    if (lowered >= 1) {
      buf[len++] = point;
      for (int32_t i = 0; i < lowered; ++i) buf[len++] = '0';
    }
    *scale = static_cast<int16_t>(lowered);
  }
  buf[len] = '\0';
  // numeric->octets must have room for len + 1 bytes, the terminator included.
  std::memcpy(numeric->octets, buf, len + 1);
  numeric->length = static_cast<uint32_t>(len);
  TM_TRACE(rda_cliTMHandle, 32, kSrc,
           "RDA_cliCvrtNumStr(): converted numeric to string result (%s,with precision=%d,scale=%d and "
           "indicator=%d) to char\n",
           buf, static_cast<int>(*precision), static_cast<int>(*scale), static_cast<int>(*indicator));
  return 1;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal number between blanks: an optional sign, digits with at most one
// point, at least one digit. Its bounds within the text go to *from and *len.
bool decimalNumber(const char* text, size_t n, char point, size_t* from, size_t* len) {
  size_t b = 0;
  size_t e = n;
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  size_t i = b;
  // The sign stays inside the bounds returned, so the digit-string form sends it as part of the
  // text.
  if (i < e && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  bool seenPoint = false;
  for (; i < e; ++i) {
    if (isDigit(text[i])) ++digits;
    else if (text[i] == point && !seenPoint) seenPoint = true;
    else return false;
  }
  *from = b;
  *len = e - b;
  // A lone "." or "-" fails here. "  -1.5 " gives from 2 and len 4.
  return digits > 0;
}

}  // namespace

// Schoolbook multiplication of 4-word numbers, least significant word first. Eight words hold any
// product, so callers test words 4-7 to see whether the result exceeds 64 bits.
void bmul(const uint16_t a[4], const uint16_t b[4], uint16_t product[8]) {
  for (uint32_t i = 0; i < 2 * kWords; ++i) product[i] = 0;
  for (uint32_t j = 0; j < kWords; ++j) {
    uint32_t carry = 0;
    for (uint32_t i = 0; i < kWords; ++i) {
      const uint32_t t = uint32_t{a[i]} * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<uint16_t>(t & 0xFFFF);
      carry = t >> 16;
    }
    // Row j-1 wrote words up to j+3 only, so word j+4 can be assigned rather than added to.
    product[j + kWords] = static_cast<uint16_t>(carry);
  }
}

uint16_t badd(const uint16_t a[4], const uint16_t b[4], uint16_t sum[4]) {
  uint32_t carry = 0;
  for (uint32_t i = 0; i < kWords; ++i) {
    const uint32_t t = uint32_t{a[i]} + b[i] + carry;
    sum[i] = static_cast<uint16_t>(t & 0xFFFF);
    carry = t >> 16;
  }
  // A nonzero carry means the sum did not fit in 64 bits.
  return static_cast<uint16_t>(carry);
}

int32_t RDA_cliCvrtNumStr_8ByteNumeric(const char* text, int32_t maxPrecision, OctStgV* numeric, int32_t* precision,
                                       int16_t* scale, int32_t* indicator) {
  TM_TRACE(rda_cliTMHandle, 32, kSrc, "RDA_cliCvrtNumStr(): numeric string(%s) with maxPrecision(%d) to numeric\n",
           text != nullptr ? text : "", static_cast<int>(maxPrecision));
  *indicator = 0;
  const size_t len = boundedLength(text, kRdaCliNumericText);
  if (len == 0) return 0;
  const bool sign = text[0] == '-' || text[0] == '+';
  // A sign is allowed one character beyond the longest unsigned text.
  if (len > (sign ? kRdaCliNumericText : kRdaCliNumericText - 1)) return 0;
  const bool negative = text[0] == '-';
  char t[kRdaCliNumericBuffer];
  size_t n = len - (sign ? 1 : 0);
  std::memcpy(t, text + (sign ? 1 : 0), n);

  // Fraction digits up to the scale asked for, within the longest text.
  const int32_t s = std::max<int32_t>(*scale, 0);
  const char* point = static_cast<const char*>(std::memchr(t, '.', n));
  if (point != nullptr) {
    size_t fraction = n - static_cast<size_t>(point - t) - 1;
    while (fraction < static_cast<size_t>(s) && n < kRdaCliNumericText) {
      t[n++] = '0';
      ++fraction;
    }
  } else if (s > 0 && n < kRdaCliNumericText) {
    t[n++] = '.';
    for (int32_t i = 0; i < s && n < kRdaCliNumericText; ++i) t[n++] = '0';
  }
  t[n] = '\0';

  // Only digits and one point; leading zeros of the integer part carry
  // nothing.
  size_t digits = 0;
  size_t integerDigits = 0;
  bool seenPoint = false;
  for (size_t i = 0; i < n; ++i) {
    if (isDigit(t[i])) {
      ++digits;
      if (!seenPoint) ++integerDigits;
    } else if (t[i] == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCvrtNumStr: invalid character %c\n", t[i]);
      return 0;
    }
  }
  size_t from = 0;
  // Example: "007.5" moves from to 2, leaving integerDigits 1 and digits 2.
  while (integerDigits > 1 && t[from] == '0') {
    ++from;
    --integerDigits;
    --digits;
  }
  if (integerDigits == 1 && t[from] == '0' && digits > 1) {
    ++from;  // "0.5" is ".5"
    --integerDigits;
    --digits;
  }

  // More digits than the column holds: fraction digits go from the end; the
  // integer digits must fit.
  if (maxPrecision > 0 && digits > static_cast<size_t>(maxPrecision)) {
    if (integerDigits > static_cast<size_t>(maxPrecision)) return RDA_CLI_NUM_OUT_OF_RANGE;
    // Only fraction digits can be dropped, because the integer part fits. Example: "123.456" with
    // maxPrecision 4 has digits 6, so drop is 2, giving "123.4" with indicator 2, precision 4 and
    // scale 1.
    const size_t drop = digits - static_cast<size_t>(maxPrecision);
    n -= drop;
    digits -= drop;
    *indicator = static_cast<int32_t>(drop);
  }

  uint16_t magnitude[kWords] = {0, 0, 0, 0};
  const uint16_t ten[kWords] = {10, 0, 0, 0};
  int32_t fractionDigits = 0;
  seenPoint = false;
  // The value builds as an integer, times ten plus the digit each step. The point is skipped and
  // only counted toward fractionDigits, which becomes the returned scale.
  for (size_t i = from; i < n; ++i) {
    if (t[i] == '.') {
      seenPoint = true;
      continue;
    }
    uint16_t product[2 * kWords];
    bmul(magnitude, ten, product);
    // Any nonzero upper word means the value times ten went past 64 bits.
    if ((product[4] | product[5] | product[6] | product[7]) != 0) return RDA_CLI_NUM_OUT_OF_RANGE;
    const uint16_t digit[kWords] = {static_cast<uint16_t>(t[i] - '0'), 0, 0, 0};
    if (badd(product, digit, magnitude) != 0) return RDA_CLI_NUM_OUT_OF_RANGE;
    if (seenPoint) ++fractionDigits;
  }
  // The top bit is the sign.
  if ((magnitude[3] & kSignWordBit) != 0) return RDA_CLI_NUM_OUT_OF_RANGE;

  uint32_t high = (uint32_t{magnitude[3]} << 16) | magnitude[2];
  const uint32_t low = (uint32_t{magnitude[1]} << 16) | magnitude[0];
  // Sign and magnitude: the sign goes in bit 31 of the high half, not as a two's complement.
  if (negative) high |= 0x80000000u;
  uint8_t* o = numeric->octets;
  // The high half comes first and each half is written least significant byte first. Example: -5
  // gives 00 00 00 80 05 00 00 00.
  for (uint32_t i = 0; i < 4; ++i) {
    o[i] = static_cast<uint8_t>(high >> (8 * i));
    o[4 + i] = static_cast<uint8_t>(low >> (8 * i));
  }
  numeric->length = kRdaCliNumeric8;
  *precision = static_cast<int32_t>(digits);
  *scale = static_cast<int16_t>(fractionDigits);
  TM_TRACE(rda_cliTMHandle, 32, kSrc,
           "RDA_cliCvrtNumStr(): converted numeric to 8 byte numeric (%02X %02X %02X %02X %02X %02X %02X %02X,with "
           "precision=%d,scale=%d and indicator=%d)\n",
           o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], static_cast<int>(*precision), static_cast<int>(*scale),
           static_cast<int>(*indicator));
  return 1;
}

int32_t RDA_cliCvrtNumStr(RDA_CliHSTMT* stmt, const char* text, int32_t maxPrecision, OctStgV* numeric,
                          int32_t* precision, int16_t* scale, int32_t* indicator) {
  const RDA_CliHDBC* conn = stmt != nullptr ? stmt->conn : nullptr;
  // A numericFormat of 0 selects the 8-byte form; any other value sends a digit string with the
  // connection's decimal point.
  const bool eightBytes = conn != nullptr && conn->numericFormat == 0;
  // Both forms take a decimal number between blanks and nothing else: what
  // is not one is refused (22005) rather than sent cut or as it stands.
  const size_t n = boundedLength(text, kRdaCliNumericText);
  char trimmed[kRdaCliNumericBuffer];
  // Empty or overlong text skips this check and passes through unchanged; both converters then
  // return 0 without recording an error.
  if (n > 0 && n <= kRdaCliNumericText) {
    size_t from = 0;
    size_t len = 0;
    // The 8-byte form always parses with '.', whatever point the connection uses.
    if (!decimalNumber(text, n, eightBytes || conn == nullptr ? '.' : conn->decimalPoint, &from, &len)) {
      TM_TRACE(rda_cliTMHandle, 8, kSrc, "*** RDA_cliCvrtNumStr: <%s> is no decimal number\n", text);
      if (stmt != nullptr) RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_ASSIGNMENT, 0, nullptr, stmt->tree);
      return 0;
    }
    std::memcpy(trimmed, text + from, len);
    trimmed[len] = '\0';
    text = trimmed;
  }
  if (eightBytes) {
    const int32_t r = RDA_cliCvrtNumStr_8ByteNumeric(text, maxPrecision, numeric, precision, scale, indicator);
    if (r == RDA_CLI_NUM_OUT_OF_RANGE) {
      // stmt cannot be null here, since eightBytes requires a connection, which is only found
      // through stmt.
      RDA_cliAddError(&stmt->errors, RDA_CLI_ROW_OUT_OF_RANGE, 0, nullptr, stmt->tree);
      return 0;
    }
    return r;
  }
  TM_TRACE(rda_cliTMHandle, 32, kSrc, "RDA_cliCvrtNumStr(): numeric string(%s) with maxPrecision(%d) to numeric\n",
           text != nullptr ? text : "", static_cast<int>(maxPrecision));
  return digitString(conn != nullptr ? conn->decimalPoint : '.', text, maxPrecision, numeric, precision, scale,
                     indicator);
}
