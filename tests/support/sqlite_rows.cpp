/*
 * Opens the peer's SQLite file read-only, runs one query and flattens each result row into a
 * single '|'-joined string.
 */
#include "support/sqlite_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

std::vector<std::string> sqliteRows(const std::filesystem::path& database, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // sqlite3_open_v2 can hand back a handle even when it fails, so the failure path still closes
  // it; sqlite3_close accepts a null handle.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << database;
    sqlite3_close(db);
    return rows;
  }
  // The peer may still be writing.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        if (i > 0) row += '|';
        const auto* t = sqlite3_column_text(s, i);
        // sqlite3_column_text gives a null pointer for SQL NULL, so a row (1, NULL, 'a') becomes
        // "1|NULL|a".
        row += t != nullptr ? reinterpret_cast<const char*>(t) : "NULL";
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}
