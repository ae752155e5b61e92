// The text a date, time or timestamp parameter is sent as: the fields at
// their fixed widths, and values with a field out of range refused.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "src/odbc/lmoparam.h"

namespace {

struct Case {
  int16_t cType;
  TIMESTAMP_STRUCT v;  // date and time use the leading fields of their own structs
  const char* text;    // nullptr: refused
};

// Fills the buffer with 'x' first, so the empty text expected on a refusal and the exact text
// expected on success can only come from what lmoDateTimeText wrote, its terminator included.
std::string textOf(const Case& c, bool* ok) {
  char out[kLmoDateTimeText];
  std::memset(out, 'x', sizeof out);
  if (c.cType == SQL_C_DATE) {
    // The struct passed must match cType: a date goes as DATE_STRUCT built from the case's year,
    // month and day, and its time fields are ignored.
    const DATE_STRUCT d{c.v.year, c.v.month, c.v.day};
    *ok = lmoDateTimeText(c.cType, &d, out);
  } else if (c.cType == SQL_C_TIME) {
    // A time goes as TIME_STRUCT from hour, minute and second, and the case's year, month and day
    // are ignored.
    const TIME_STRUCT t{c.v.hour, c.v.minute, c.v.second};
    *ok = lmoDateTimeText(c.cType, &t, out);
  } else {
    *ok = lmoDateTimeText(c.cType, &c.v, out);
  }
  return out;
}

// The table pins the ranges. Years run from 1 to 9999 and are padded to four digits (1 gives
// "0001"). Seconds may reach 61 but not 62. Fractions run to 999999999 in nine digits (7000000
// gives ".007000000"). 29 February is accepted in 2024 and 2000 but refused in 1900, and 31 April
// is refused.
TEST(DateTimeParameterText, FieldsAtFixedWidthsAndOutOfRangeRefused) {
  const Case cases[] = {
      {SQL_C_TIMESTAMP, {2001, 1, 1, 0, 0, 0, 0}, "2001-01-01 00:00:00.000000000"},
      {SQL_C_TIMESTAMP, {2024, 2, 29, 23, 59, 59, 7000000}, "2024-02-29 23:59:59.007000000"},
      {SQL_C_TIMESTAMP, {1, 12, 31, 9, 5, 61, 999999999}, "0001-12-31 09:05:61.999999999"},
      {SQL_C_TIMESTAMP, {9999, 10, 3, 12, 30, 1, 1}, "9999-10-03 12:30:01.000000001"},
      {SQL_C_TIMESTAMP, {2000, 2, 29, 1, 2, 3, 123456789}, "2000-02-29 01:02:03.123456789"},
      {SQL_C_TIMESTAMP, {1900, 2, 29, 0, 0, 0, 0}, nullptr},
      {SQL_C_TIMESTAMP, {2001, 1, 1, 0, 0, 0, 1000000000}, nullptr},
      {SQL_C_TIMESTAMP, {2001, 1, 1, 24, 0, 0, 0}, nullptr},
      {SQL_C_TIMESTAMP, {2001, 1, 1, 0, 60, 0, 0}, nullptr},
      {SQL_C_TIMESTAMP, {2001, 1, 1, 0, 0, 62, 0}, nullptr},
      {SQL_C_TIMESTAMP, {0, 1, 1, 0, 0, 0, 0}, nullptr},
      {SQL_C_TIMESTAMP, {10000, 1, 1, 0, 0, 0, 0}, nullptr},
      {SQL_C_TIMESTAMP, {-5, 1, 1, 0, 0, 0, 0}, nullptr},
      {SQL_C_TIMESTAMP, {2001, 13, 1, 0, 0, 0, 0}, nullptr},
      {SQL_C_TIMESTAMP, {2001, 4, 31, 0, 0, 0, 0}, nullptr},
      {SQL_C_DATE, {2001, 2, 3, 0, 0, 0, 0}, "2001-02-03"},
      {SQL_C_DATE, {9999, 12, 31, 0, 0, 0, 0}, "9999-12-31"},
      {SQL_C_DATE, {12, 6, 7, 0, 0, 0, 0}, "0012-06-07"},
      {SQL_C_DATE, {2001, 0, 3, 0, 0, 0, 0}, nullptr},
      {SQL_C_DATE, {2001, 2, 0, 0, 0, 0, 0}, nullptr},
      {SQL_C_TIME, {0, 0, 0, 0, 0, 0, 0}, "00:00:00"},
      {SQL_C_TIME, {0, 0, 0, 23, 59, 61, 0}, "23:59:61"},
      {SQL_C_TIME, {0, 0, 0, 7, 8, 9, 0}, "07:08:09"},
      {SQL_C_TIME, {0, 0, 0, 25, 0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    bool ok = false;
    const std::string text = textOf(c, &ok);
    // Labels each expectation with the case's type and fields, so a failing row in the table can
    // be found.
    const std::string what = std::to_string(c.cType) + " " + std::to_string(c.v.year) + "-" + std::to_string(c.v.month) +
                             "-" + std::to_string(c.v.day) + " " + std::to_string(c.v.hour) + ":" +
                             std::to_string(c.v.minute) + ":" + std::to_string(c.v.second) + "." +
                             std::to_string(c.v.fraction);
    // A refused value must report false and leave an empty string in the buffer, not part of a
    // date.
    if (c.text == nullptr) {
      EXPECT_FALSE(ok) << what;
      EXPECT_EQ(text, "") << what;
    } else {
      EXPECT_TRUE(ok) << what;
      EXPECT_EQ(text, c.text) << what;
    }
  }
}

}  // namespace
