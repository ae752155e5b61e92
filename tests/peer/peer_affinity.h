// Where a statement's parameter markers take their values: a double the
// peer binds as a double stays the same double wherever it goes, except in
// a column of TEXT affinity, which SQLite writes it into as text of 15
// significant digits (0.1 + 0.2 would be kept as "0.3"). The markers whose
// values a statement stores, as they are, into such a column are found in
// the program SQLite makes of the statement (EXPLAIN): a marker's value
// loaded into a register (Variable), moved between registers (Copy, SCopy,
// Move) or through a table of the program's own (MakeRecord, Insert,
// Column), not converted on the way (Cast), and given the column affinities of the row it is stored in
// (Affinity, MakeRecord), TEXT being 'B'.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace peer {

// Element i tells whether the value of marker i + 1 (of `markers`) is
// stored unchanged into a column of TEXT affinity. All false when the
// program cannot be read.
std::vector<bool> markersStoredAsText(sqlite3* db, const std::string& sql, int markers);

}  // namespace peer
