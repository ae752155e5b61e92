// Where a statement's parameter markers take their values: a double the
// peer binds as a double stays the same double wherever it goes, except
// where SQLite gives it TEXT affinity: a column of TEXT affinity (of a
// STRICT table too), which SQLite writes it into as text of 15
// significant digits (0.1 + 0.2 would be kept as "0.3"), and a comparison
// with such a column, which compares that text. Those markers are found
// in the program SQLite makes of the statement (EXPLAIN), and in the
// programs of the triggers it runs: a marker's value loaded into a
// register (Variable), moved between registers (Copy, SCopy, Move),
// through a table of the program's own, a sorter or a recursive query's
// queue (MakeRecord, Insert, SorterInsert, SorterData, RowData, Column),
// into a trigger (Program, Param), not converted on the way (Cast) and not
// overwritten, and given TEXT affinity ('B' of Affinity and MakeRecord,
// TypeCheck on a STRICT table's TEXT column, a comparison's affinity). The program is followed as it runs:
// its jumps, loops, subroutines and coroutines, so that a register that
// holds a marker's value at one point and another value at the next is
// told apart. A subquery's code runs in line the first time (BeginSubrtn
// to a Return that goes on below), and from a Gosub after that.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace peer {

// What becomes of a marker's value: stored or compared as text (TEXT
// affinity given to it unchanged), stored into a column of another
// affinity (a number column, as the value it is).
inline constexpr uint8_t kAsText = 1;
inline constexpr uint8_t kAsNumber = 2;
// Element i holds the kAs... bits of marker i + 1 (of `markers`). All 0
// when the program cannot be read.
std::vector<uint8_t> markerUses(sqlite3* db, const std::string& sql, int markers);

}  // namespace peer
