// Conversion of received SQL values to the C types of application buffers:
// the type tables, the conversion matrix and its dispatch, and the
// converters of numbers, dates and times. The readers of text, binary,
// variant and array values are in rdacli_deliver.h.
#pragma once

#include <cstdint>

#include "src/rdaclient/rdacli_bufcvt.h"
#include "src/rdaclient/rdacli_param.h"
#include "src/rdaclient/rdacli_sqltype.h"

struct RDA_CliHSTMT;
struct RDA_CliBind;
struct RDA_CliCol;

// The SQL and C types beside those of rdacli_param.h and rdacli_bufcvt.h.
inline constexpr int16_t RDA_CLI_SQL_UNKNOWN = 0;  // a CHAR column of another character form
// The signed and unsigned tiny integers: read through SQL_C_TINYINT's
// converters, each into its own range (SQL_C_TINYINT is the signed one).
inline constexpr int16_t RDA_CLI_C_UTINYINT = -28;
inline constexpr int16_t RDA_CLI_C_STINYINT = -26;
inline constexpr int16_t RDA_CLI_C_VARIANT = -12;
inline constexpr int16_t RDA_CLI_C_ARRAY = 256;  // an array column's elements as one block

// Client native error (with error index 0) of an 8-byte numeric that is too
// long or whose scale is too large. (An integer described with a binary
// radix: RDA_CLI_ERR_BINARY_RADIX, rdacli_param.h.)
inline constexpr int32_t RDA_CLI_ERR_BAD_NUMERIC = 52508;

// The C structures of dates and times.
struct RdaCliDate {
  int16_t year;
  int16_t month;
  int16_t day;
};
struct RdaCliTime {
  int16_t hour;
  int16_t minute;
  int16_t second;
};
struct RdaCliTimestamp {
  int16_t year;
  int16_t month;
  int16_t day;
  int16_t hour;
  int16_t minute;
  int16_t second;
  uint32_t fraction;  // nanoseconds
};
static_assert(sizeof(RdaCliDate) == 6 && sizeof(RdaCliTime) == 6 && sizeof(RdaCliTimestamp) == 16);

// Which fields a date or time text holds.
enum class RdaCliStampKind { Date, Time, Timestamp };

// Reads a date ("yyyy-mm-dd"), time ("hh:mm:ss") or timestamp text (the two
// joined by a blank) into *out; a timestamp's fraction only when
// `withFraction`, its digits (at most nine) taken as the leading digits of
// nanoseconds. Fields the kind does not hold are 0. False, with *out
// untouched, when the text does not begin with such a value.
bool RDA_cliParseStamp(const char* text, RdaCliStampKind kind, bool withFraction, RdaCliTimestamp* out);
// Fields within their ranges, for values read and values sent alike: a
// date of the years 1 to 9999 with a day its month has; a time of hours
// 0-23, minutes 0-59 and seconds 0-61 (leap seconds); a timestamp both, and
// a fraction below a second. RDA_cliValidStamp checks the fields `kind`
// holds.
bool RDA_cliValidDate(int32_t year, int32_t month, int32_t day);
bool RDA_cliValidTime(int32_t hour, int32_t minute, int32_t second);
bool RDA_cliValidStamp(const RdaCliTimestamp& t, RdaCliStampKind kind);
// The general reader behind it (widths up to 4 and 2 digits, signs and
// blanks as the C library's scanner takes them), for the layouts the
// direct reading does not know: the fields it read into *t, the end of
// what it read in *at; true when every field was read.
bool RDA_cliScanStamp(const char* text, RdaCliStampKind kind, RdaCliTimestamp* t, int* at);

// What a date or time text holds, blanks around it (and NULs after it)
// aside: a timestamp, with a fraction or not, a date or a time, read by
// RDA_cliScanStamp's layouts. Fraction digits beyond nanoseconds are
// dropped, `fractionCut` telling whether one of them was not 0. False for
// any other text. Fields are not checked against their ranges.
struct RdaCliStampText {
  RdaCliStampKind kind;
  RdaCliTimestamp fields;  // those the kind does not hold are 0
  int fractionDigits;      // fraction digits kept, at most 9
  bool fractionCut;
  bool fixed;  // the text is "yyyy-mm-dd", "hh:mm:ss" or the two joined by
               // a blank, with the fraction digits kept
};
bool RDA_cliReadStampText(const char* text, size_t len, RdaCliStampText* out);

// A converter of the matrix: writes the binding's buffer and indicator from
// the value data and adds its diagnostics to the statement.
using RdaCliCvrtFn = void (*)(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data);

// Matrix dimensions: one row per SQL type -12..12, one column per C type
// that has one.
inline constexpr int kRdaCliCvrtRows = 25;
inline constexpr int kRdaCliCvrtColumns = 18;
extern const RdaCliCvrtFn fSqlType2CTypeFunc[kRdaCliCvrtRows][kRdaCliCvrtColumns];

// How many of the `len` characters of a value printed as text (a number, a
// date, a time or a timestamp) a buffer of `room` characters (its
// terminator aside) takes: all when they fit; else only fraction digits may
// be cut (the point goes with the last of them), and -1 says the value does
// not fit (22003).
int64_t RDA_cliCutKeeps(const char* text, size_t len, size_t room);

// Converts the value `data` (NULL for a NULL value) of column `col` into
// the binding; diagnostics go to the statement's list. A NULL value into
// a binding without an indicator (none, or the column's spare word) is
// refused (RDA_cliNullWithoutIndicator) and writes nothing.
void RDA_cliCvrtSQLToCol(RDA_CliHSTMT* stmt, RDA_CliBind* bind, RDA_CliCol* col, const void* data);

// Adds the error of a NULL value of result column `column` read or fetched
// without an indicator to say so: 22002, "Indicator variable required but
// not supplied".
void RDA_cliNullWithoutIndicator(RDA_CliHSTMT* stmt, int16_t column);
// What its record says after the state's text, with the column's number.
inline constexpr const char* kRdaCliNullWithoutIndicator =
    "column %d: its value is NULL and no indicator variable was given for it";

// SQL type of a value's tag; 0 for a tag outside the table. (The type tags
// of descriptors: RDA_cliCvrtTagToSQLType, rdacli_sqltype.h.)
int16_t RDA_cliCvrtValTagToSQLType(uint32_t tag);
// Matrix column of a C type, or -1.
int32_t getCTypeIndex(int16_t cType);
// Variant item type of an SQL type, or -1.
int32_t getSQLTypeToVariantItem(int16_t sqlType);

// The converters of this unit.
void getInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtIntToUInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtIntToSmallInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtIntToUSmallInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtIntToBit(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtIntToTinyInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtIntToFloat(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtIntToDble(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtIntToChar(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void getSmallInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtSmallIntToUInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtSmallIntToUSmallInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtSmallIntToInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtSmallIntToBit(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtSmallIntToTinyInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtSmallIntToFloat(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtSmallIntToDble(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtSmallIntToChar(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void getDbl(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void getFloat(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDbleToFloat(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDbleToInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDbleToUInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDbleToSmallInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDbleToUSmallInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDblToChar(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDbleToBit(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDbleToTinyInt(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void getBit(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void getTinyint(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtBitToX(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtTinyintToX(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtBitToChar(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtTinyintToChar(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtNumToChar(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtNumToX(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtCharToX(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtWCharToX(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtDateToX(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtTimeToX(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
void cvrtTsToX(RDA_CliHSTMT*, RDA_CliBind*, RDA_CliCol*, const void*);
