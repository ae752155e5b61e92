// The catalog of the test peer: what the driver's catalog and information
// calls read from a server.
//
// Views QV_TABLES, QV_COLUMNS, QV_STATISTICS, QV_FKEYS (primary keys as rows
// without a foreign-key table), QV_PROC and QV_PROCCOLUMNS with the column
// names the driver selects, over SQLite's own lists of the main and the
// attached databases (the qualifier is the SQLite schema name, the owner
// empty) and over the procedure table, and a table QV_TYPES (with the date
// and time types under their ODBC 2 and ODBC 3 codes). The process keeps
// them: they are made once, in an in-memory database of SQLite's shared
// cache that the process holds open, and attached to each connection as the
// schema rdapeer_catalog (not listed itself); since the views read SQLite's
// lists when they are read, they answer what is there at that time, on any
// connection and whoever else uses its database file. A connection that
// cannot attach it (opened without URI names where SQLite does not take
// them by default, or refused by its authorizer) gets the catalog as TEMP
// objects of its own. QV_PROC and QV_PROCCOLUMNS, which read the main
// database, and the table QV_INFO are TEMP objects of each connection;
// QV_INFO holds what the peer process and the association answer (INFO_NUM,
// INFO_NAME, INFO_INT, INFO_BITMASK, INFO_TEXT; each value given in all
// three value columns, the integer ones NULL for a value that is no whole
// number, and the row INFO_NAME 'LMO_DRIVER_TYPE'). DATA_TYPE, TYPE_NAME and
// the sizes come from the SQL function rdapeer_type(declared type, field),
// which describes a declared type as the peer's descriptors do, so that
// catalog and descriptions agree.
//
// Every column of the catalog is described by the type ODBC gives it
// (SMALLINT, INTEGER, VARCHAR(n)), whatever its first row holds or whether
// there is one, and so is a column that a query computes over a view
// under the name of a catalog call's result column (catalogResultType);
// the views give their rows in ODBC's order: QV_TABLES
// by type, qualifier, owner and name; QV_COLUMNS by table and position;
// QV_STATISTICS by NON_UNIQUE, type, index qualifier, index name and
// position; QV_FKEYS by primary-key table, foreign-key table and key
// sequence; QV_PROC by name; QV_PROCCOLUMNS by procedure and position;
// QV_TYPES by DATA_TYPE. QV_COLUMNS and QV_PROCCOLUMNS also carry ODBC 3's
// columns ORDINAL_POSITION, COLUMN_DEF, SQL_DATA_TYPE, SQL_DATETIME_SUB,
// CHAR_OCTET_LENGTH and IS_NULLABLE ('NO', 'YES'), QV_TYPES SQL_DATA_TYPE,
// SQL_DATETIME_SUB, NUM_PREC_RADIX and INTERVAL_PRECISION, QV_FKEYS
// DEFERRABILITY (NULL: SQLite does not tell).
//
// The procedure table (created in the main database when missing) defines
// the procedures a client may CALL:
//
//   rdapeer_procedures (name TEXT, kind TEXT, seq INTEGER, body TEXT)
//
// kind 'IN' or 'OUT': a parameter at position seq (1, 2, ...), body its name
// and declared type ("amount NUMERIC(10,2)"); kind 'RESULT': a result set,
// in the order of seq, body its SELECT; kind 'OUTPUT': body the SELECT whose
// one row gives the output parameters. The SELECTs take the input
// arguments, in order, as their parameters (?1, ?2, ... to pick).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace peer {

inline constexpr const char* kProcedureTable = "rdapeer_procedures";
// The one isolation level the peer provides, SQLite's: SERIALIZABLE
// (ODBC's SQL_TXN_SERIALIZABLE); its default and its only option.
inline constexpr int32_t kIsolationLevel = 8;

// The length QV_INFO describes INFO_TEXT with, at least (more where a
// value is longer): room for the peer's answers and a user's name.
inline constexpr size_t kInfoTextLength = 1024;

// QV_INFO values by information number: the defaults of the peer, replaced
// or added by --info N=VALUE; nothing stands for NULL.
using InfoValues = std::map<int32_t, std::optional<std::string>>;
// The information the peer answers: every type the driver asks a server
// for (the ODBC information types it does not answer itself, and the
// connect-time types 8192 driver type number 2, 8193 0, 8194 ".", 8195 1,
// 8196 11, 8197 0), each with what the peer and SQLite do: the scalar
// functions of the ODBC escapes it translates (peer_escapes.h), CONVERT's
// types, SQLite's joins, limits and names. SQL_USER_NAME (47) is the user of
// the association (setInfoText at R-Initialize).
InfoValues defaultInfo();
// Whether `info` says the server applies autocommit itself: bit 8 of the
// statement options support (8196), by which the driver leaves the commits
// of autocommit mode to the server. The peer's default says so; --info
// 8196=3 has the driver commit for it.
bool appliesAutocommit(const InfoValues& info);

// Sets up the catalog on the connection `db`: "" when it is there, else
// what failed.
std::string setUpCatalog(sqlite3* db, const InfoValues& info);
// How often this process has made its catalog database (once, or never
// when it could not).
int catalogBuilds();

// The declared type that describes result column `col` of `s` when the
// column is no column of a table (an expression) and `s` reads a catalog
// view: the type ODBC gives the column of that name in the catalog call's
// result (a literal "NULL as SQL_DATA_TYPE" of the driver's text is a
// SMALLINT); nothing for any other column.
std::optional<std::string> catalogResultType(sqlite3_stmt* s, int col);

// The INFO_TEXT of QV_INFO row `number`; nothing when there is none.
std::optional<std::string> infoText(sqlite3* db, int32_t number);
// Sets the INFO_TEXT of QV_INFO row `number` (the row is made when
// missing); false when it could not be.
bool setInfoText(sqlite3* db, int32_t number, const std::string& text);

}  // namespace peer
