#include "peer/peer_rollback.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peer {

namespace {

// The innermost savepoint of the name (SQLite's names know no case).
std::vector<std::pair<std::string, uint64_t>>::iterator savepointNamed(Session& s, std::string_view name) {
  for (auto p = s.savepoints.end(); p != s.savepoints.begin();) {
    --p;
    if (p->first.size() == name.size() && sqlite3_strnicmp(p->first.c_str(), name.data(), static_cast<int>(name.size())) == 0)
      return p;
  }
  return s.savepoints.end();
}

}  // namespace

// Notes what statement `number` changed, in the transaction under way.
void noteChanges(Session& s, const std::vector<std::string>& tables, uint64_t number) {
  if (sqlite3_get_autocommit(s.db) != 0) return;
  for (const std::string& t : tables) {
    // Once a stretch: the first statement of it that changed the table
    // stands for all.
    bool noted = false;
    for (auto c = s.changes.rbegin(); c != s.changes.rend() && c->epoch == s.epoch && !noted; ++c)
      noted = c->table == t;
    if (!noted) s.changes.push_back(Session::Change{t, number, s.epoch});
  }
}

// Follows statement `number`, a savepoint statement that succeeded.
void noteSavepoint(Session& s, const std::string& op, const std::string& name, uint64_t number) {
  if (op.empty() || name.empty()) return;
  if (op == "BEGIN") {
    s.savepoints.emplace_back(name, number);
    ++s.epoch;
    return;
  }
  const auto p = savepointNamed(s, name);
  if (p == s.savepoints.end()) return;
  if (op == "RELEASE") {
    s.savepoints.erase(p, s.savepoints.end());
    return;
  }
  // ROLLBACK TO: what came after the savepoint is undone; it stays.
  const uint64_t mark = p->second;
  s.savepoints.erase(p + 1, s.savepoints.end());
  s.changes.erase(std::remove_if(s.changes.begin(), s.changes.end(),
                                 [&](const Session::Change& c) { return c.statement > mark; }),
                  s.changes.end());
  ++s.epoch;
}

namespace {

// The rows left to an open query's cursor, stepped to (up to its limit)
// and kept; its statement is reset. A step that fails is kept as the
// cursor's failure, which follows the rows kept before it.
void keepRest(Session& s, Cursor& c) {
  if (c.whole || !c.stmt || c.failed || c.finished() || sqlite3_stmt_busy(c.stmt.get()) == 0) return;
  sqlite3_stmt* stmt = c.stmt.get();
  const uint64_t left = c.limit > 0 ? static_cast<uint64_t>(c.limit - c.sent) : UINT64_MAX;
  std::vector<std::vector<Value>> rows;
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW && rows.size() < left) {
    std::vector<Value> values;
    values.reserve(static_cast<size_t>(c.columns));
    for (int col = 0; col < c.columns && rc == SQLITE_ROW; ++col) {
      values.emplace_back(sqlite3_value_dup(sqlite3_column_value(stmt, col)));
      if (!values.back()) rc = SQLITE_NOMEM;
    }
    if (rc != SQLITE_ROW) break;
    rows.push_back(std::move(values));
    if (rows.size() < left) rc = sqlite3_step(stmt);
  }
  if (rc == SQLITE_NOMEM) c.failed = Failure{"HY001", rc, "out of memory for the rows of an open cursor"};
  else if (rc != SQLITE_ROW && rc != SQLITE_DONE) c.failed = sqliteFailure(s.db, rc, true, stmt);
  (void)sqlite3_reset(stmt);
  c.rows = std::move(rows);
  c.next = 0;
  c.whole = true;
  c.row = !c.rows.empty() || c.failed;
  c.keptAt = s.statements;
  ++s.epoch;
}

// Whether the rows left to cursor `c` may hold a change of the session's
// transaction made after statement `after` (a savepoint's beginning, 0
// for the transaction's): one to a table it reads, or to a schema,
// while it could see it (kept rows saw none made after they were kept).
bool holdsChangeAfter(const Session& s, const Cursor& c, uint64_t after) {
  if (c.failed || c.finished()) return false;
  // SQLite's lists of tables, columns and indexes (the driver's catalog).
  const bool catalog = std::any_of(c.tables.begin(), c.tables.end(), [](const std::string& t) {
    return sqlite3_strnicmp(t.c_str(), "pragma_", 7) == 0 || sqlite3_strnicmp(t.c_str(), "sqlite_", 7) == 0;
  });
  for (const Session::Change& ch : s.changes) {
    if (ch.statement <= after || (c.whole && ch.statement > c.keptAt)) continue;
    if (ch.table.empty() && catalog) return true;
    for (const std::string& t : c.tables)
      if (sqlite3_stricmp(t.c_str(), ch.table.c_str()) == 0) return true;
  }
  return false;
}

// The cursor gives nothing more: its next FETCH answers `why`.
void closeCursor(Cursor& c, const char* why) {
  if (c.stmt) (void)sqlite3_reset(c.stmt.get());
  c.rows.clear();
  c.next = 0;
  c.whole = true;
  c.row = true;
  c.failed = Failure{"HY000", 0, why};
}

}  // namespace

void keepOpenCursors(Session& s) {
  // Without a change of a schema SQLite keeps the queries, which then read
  // on in the database as the rollback left it.
  if (!s.guard.schemaChanged) return;
  for (auto& [name, c] : s.cursors)
    if (c) keepRest(s, *c);
}

void closeUndoneCursors(Session& s, std::string_view savepoint) {
  uint64_t after = 0;
  if (!savepoint.empty()) {
    // A savepoint the transaction does not have: SQLite refuses the
    // rollback, which undoes nothing.
    const auto p = savepointNamed(s, savepoint);
    if (p == s.savepoints.end()) return;
    after = p->second;
  }
  for (auto& [name, c] : s.cursors)
    if (c && holdsChangeAfter(s, *c, after)) closeCursor(*c, kClosedByRollback);
  keepOpenCursors(s);
}

void afterOwnRollback(Session& s) {
  s.guard.stale = true;
  for (auto& [name, c] : s.cursors) {
    if (!c) continue;
    if (holdsChangeAfter(s, *c, 0)) closeCursor(*c, kClosedByRollback);
    // A rollback of a transaction that changed a schema aborts SQLite's
    // pending queries: their rows are gone.
    else if (s.guard.schemaChanged && !c->whole && !c->failed && !c->finished())
      closeCursor(*c, kAbortedByRollback);
  }
  noteTransactionEnd(s);
  if (s.inTransaction && !autocommitHere(s) && runPlain(s.db, "BEGIN").empty()) s.rolledBack = true;
}

}  // namespace peer
