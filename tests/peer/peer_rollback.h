// rdapeer's bookkeeping of rollbacks: what each statement of the
// connection's transaction changed and where its savepoints begin, so
// that a rollback (the client's R-Rollback or ROLLBACK, a ROLLBACK TO, or
// one SQLite makes itself as a statement fails) closes the cursors whose
// rows may hold what it undoes, and keeps the rows of the others where
// SQLite would abort them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "peer/peer_sql.h"

namespace peer {

// Notes that statement `number` changed `tables` (an empty name: a
// schema), in the transaction under way.
void noteChanges(Session& s, const std::vector<std::string>& tables, uint64_t number);
// Follows statement `number`, a savepoint statement that succeeded
// (`op` BEGIN, RELEASE or ROLLBACK, for SAVEPOINT, RELEASE and ROLLBACK TO
// of savepoint `name`).
void noteSavepoint(Session& s, const std::string& op, const std::string& name, uint64_t number);
// Before the connection's transaction (`savepoint` empty), or a savepoint
// of it, is rolled back. A cursor gives nothing that the rollback undoes:
// an open cursor whose rows may hold a change the rollback undoes (it
// reads a table changed since the transaction or the savepoint began, or
// the catalog where a schema changed) is closed, its next FETCH answering HY000
// kClosedByRollback; the others read on in the database as the rollback
// leaves it (keepOpenCursors). Every cursor stays open for the client to
// close (SQL_CURSOR_ROLLBACK_BEHAVIOR 2, preserve): a driver manager that
// takes a rollback to close the cursors (SQL_CB_CLOSE) refuses to close
// them after it, while the driver, which closes none, keeps them open.
void closeUndoneCursors(Session& s, std::string_view savepoint = {});
inline constexpr const char* kClosedByRollback =
    "the rollback closed this cursor: its rows may hold changes that the rollback undid; close the cursor and run "
    "the query again";
// After SQLite rolled the transaction back itself, as a statement failed
// (INSERT OR ROLLBACK, RAISE(ROLLBACK) in a trigger, a full disk): the
// checks made in the transaction are gone; the cursors that rollback
// changed are closed as above, and so are those SQLite aborted (the
// transaction changed a schema), which answer kAbortedByRollback; and
// where the client holds the transaction (it commits, or the driver for
// it) the rest of it is held in a transaction begun anew
// (Session::rolledBack): what it writes goes with the client's rollback,
// or with its commit, which rolls back and answers so. Run in SQLite's own
// autocommit, it would be stored, while the client's rollback answered
// success and its commit failure.
void afterOwnRollback(Session& s);
inline constexpr const char* kAbortedByRollback =
    "the transaction was rolled back as a statement failed, which closed this cursor; close the cursor and run the "
    "query again";
// Before a rollback that undoes what no cursor has read (a statement of
// the request being answered): SQLite aborts the pending queries of a
// connection whose rolled-back transaction changed a schema (the peer's
// own checks are such a change, made at a transaction's first write on a
// table), and a query it aborted would run again from its start. Where
// the transaction changed one, the rows left to each open cursor of the
// session are stepped to and kept, as those of a write that returns rows,
// so that the cursors read on after the rollback. This costs the memory
// of those rows.
void keepOpenCursors(Session& s);
// Notes that the connection is outside a transaction, where it is: no
// change is left to roll back.
inline void noteTransactionEnd(Session& s) {
  if (s.db == nullptr || sqlite3_get_autocommit(s.db) == 0) return;
  s.guard.schemaChanged = false;
  s.changes.clear();
  s.savepoints.clear();
}

}  // namespace peer
