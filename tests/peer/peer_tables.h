// The statements that make tables or columns, which the test peer runs its
// own way so that each table it makes reads back what it holds:
//
// - CREATE TABLE ... AS SELECT declares each new column as the column of
//   the query it comes from was declared (SQLite alone declares it by its
//   affinity: a BIGINT as INT, which the peer reads as 32 bits, a
//   VARCHAR(5) as TEXT, a DECIMAL(10,2) as NUM). A column that an
//   expression makes has no declared type: it is declared by the values it
//   got, BIGINT for whole numbers, DOUBLE for numbers (whole ones within
//   2^53 among them), TEXT for texts (whole numbers among them kept as
//   their text), BLOB for binary values; with none, or any other mix, it
//   is declared with no type, as SQLite makes it. The query runs once, into
//   a temporary table, from which the new table is filled; the new table's
//   rows are held to their types as those of INSERT ... SELECT are.
// - CREATE TABLE and ALTER TABLE ... ADD COLUMN have the default of each
//   column they declare held to the column's type and length, as a value
//   inserted into it would be (peer_checks.h): a default the column would
//   not take is refused at once, with the state an insert that takes it
//   would meet, and nothing of the statement is kept.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace peer {

struct Failure;

// What a statement that makes a table or a column is, read from its text
// (as SQLite takes it).
struct TableStatement {
  enum class Kind { None, Table, TableAs, AddColumn };
  Kind kind = Kind::None;
  bool temp = false;           // CREATE TEMP TABLE
  bool ifNotExists = false;    // CREATE TABLE IF NOT EXISTS
  std::string schema;          // as named in the statement; "" when it names none
  std::string table;           // the table's name, without quotes
  std::string target;          // the table's name as the statement writes it, schema and quotes too
  std::string query;           // TableAs: the query after AS
  // The schema the table is made in (CREATE); "" for an ALTER that names
  // none (SQLite looks for the table as it looks for any).
  std::string schemaMade() const { return !schema.empty() ? schema : kind == Kind::AddColumn ? "" : temp ? "temp" : "main"; }
};
TableStatement tableStatementOf(std::string_view sql);

// Whether a table or view of that name is in `schema` ("" for any).
bool tableExists(sqlite3* db, const std::string& schema, const std::string& name);

// The temporary table a query of CREATE TABLE ... AS SELECT runs into.
inline constexpr const char* kMadeRows = "rdapeer_made_rows";

// The CREATE TABLE statement of the table `t` makes, its columns named as
// SQLite named those of kMadeRows (which holds the query's rows) and
// declared as said above; false with `f` set when it cannot be made.
bool madeTableText(sqlite3* db, const TableStatement& t, std::string* create, Failure* f);

// Whether the defaults of the columns that `t` just declared are values
// their columns take; false with `f` set to the refusal of the first that
// is not (or to why they could not be read).
bool defaultsTaken(sqlite3* db, const TableStatement& t, Failure* f);

}  // namespace peer
